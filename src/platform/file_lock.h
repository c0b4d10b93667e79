#pragma once
// An exclusive advisory lock on a file, shared by every process of the machine that opens the
// same path. The lock belongs to this object's open file: separate objects conflict even
// within one process, and the system frees it when the holder ends.
#include <string>

#include "platform/unique_fd.h"

namespace aircaster {

enum class FileLockResult { Locked, Busy, Unavailable };

// Whether the lock file stays when it is unlocked, or is deleted by its holder so that none
// is left behind.
enum class LockFileKind { Kept, RemovedOnUnlock };

// flock(fd, operation) (LOCK_EX or LOCK_SH) that waits at most `limitMs` for another holder to
// let go (0: one attempt); true when the lock is had, else false with errno EWOULDBLOCK when
// the limit passed. Nobody else's lock can hold the caller for longer than the limit.
bool flockWithLimit(int fd, int operation, int limitMs);

class FileLock {
public:
    FileLock() = default;
    ~FileLock() { unlock(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // One attempt, without waiting. A missing file is created with `mode`; a file this process
    // may only read is locked through a read-only open. A symbolic link at `path` is never
    // followed: it makes the lock Unavailable. Unavailable too when the file can be neither
    // opened nor created.
    FileLockResult tryLock(const std::string& path, unsigned mode,
                           LockFileKind kind = LockFileKind::Kept);
    // The same, waiting at most `limitMs` while another holder has it; Busy when the limit
    // passed.
    FileLockResult lockWithLimit(const std::string& path, unsigned mode, int limitMs,
                                 LockFileKind kind = LockFileKind::Kept);
    void unlock();
    bool held() const { return fd_.valid(); }

private:
    FileLockResult lockOnce(const std::string& path, unsigned mode, int limitMs);

    UniqueFd fd_;
    std::string removedPath_;  // the file deleted at unlock, when it is of that kind
};

}  // namespace aircaster
