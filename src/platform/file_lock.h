#pragma once
// An exclusive advisory lock on a file, shared by every process of the machine that opens the
// same path. The lock belongs to this object's open file: separate objects conflict even
// within one process, and the system frees it when the holder ends.
#include <string>

#include "platform/unique_fd.h"

namespace aircaster {

enum class FileLockResult { Locked, Busy, Unavailable };

// Whether the lock file stays when it is unlocked, or is deleted by its holder so that none
// is left behind. A deleted one is never followed through a link.
enum class LockFileKind { Kept, RemovedOnUnlock };

class FileLock {
public:
    FileLock() = default;
    ~FileLock() { unlock(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // One attempt, without waiting. A missing file is created with `mode`; a file this process
    // may only read is locked through a read-only open. Unavailable when the file can be
    // neither opened nor created.
    FileLockResult tryLock(const std::string& path, unsigned mode,
                           LockFileKind kind = LockFileKind::Kept);
    void unlock();
    bool held() const { return fd_.valid(); }

private:
    FileLockResult lockOnce(const std::string& path, unsigned mode, LockFileKind kind);

    UniqueFd fd_;
    std::string removedPath_;  // the file deleted at unlock, when it is of that kind
};

}  // namespace aircaster
