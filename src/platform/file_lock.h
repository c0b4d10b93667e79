#pragma once
// An exclusive advisory lock on a file, shared by every process of the machine that opens the
// same path. The lock belongs to this object's open file: separate objects conflict even
// within one process, and the system frees it when the holder ends.
#include <string>

#include "platform/unique_fd.h"

namespace aircaster {

enum class FileLockResult { Locked, Busy, Unavailable };

class FileLock {
public:
    FileLock() = default;
    ~FileLock() { unlock(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // One attempt, without waiting. A missing file is created with `mode`; a file this process
    // may only read is locked through a read-only open. Unavailable when the file can be
    // neither opened nor created.
    FileLockResult tryLock(const std::string& path, unsigned mode);
    void unlock();
    bool held() const { return fd_.valid(); }

private:
    UniqueFd fd_;
};

}  // namespace aircaster
