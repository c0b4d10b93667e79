#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace aircaster {

namespace {

// Attempts at a lock file that its holder deleted between our open and our lock.
constexpr int kRemovedRetries = 8;

// Whether the open file is still the one linked at `path`.
bool stillLinked(int fd, const std::string& path) {
    struct stat opened {};
    struct stat linked {};
    return fstat(fd, &opened) == 0 && lstat(path.c_str(), &linked) == 0 &&
           opened.st_dev == linked.st_dev && opened.st_ino == linked.st_ino;
}

}  // namespace

FileLockResult FileLock::tryLock(const std::string& path, unsigned mode, LockFileKind kind) {
    unlock();
    for (int attempt = 0;; ++attempt) {
        const FileLockResult r = lockOnce(path, mode, kind);
        if (r != FileLockResult::Locked || kind == LockFileKind::Kept) return r;
        if (stillLinked(fd_.get(), path)) {
            removedPath_ = path;
            return r;
        }
        // Its holder deleted it after our open: the lock of a file on its way out is none.
        unlock();
        if (attempt == kRemovedRetries) return FileLockResult::Busy;
    }
}

FileLockResult FileLock::lockOnce(const std::string& path, unsigned mode, LockFileKind kind) {
    const int noFollow = kind == LockFileKind::RemovedOnUnlock ? O_NOFOLLOW : 0;
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (fd.valid()) {
        fchmod(fd.get(), mode);  // the process's file-mode mask may have narrowed it
    } else {
        fd.reset(::open(path.c_str(), O_RDWR | O_CLOEXEC | noFollow));
        if (!fd.valid() && (errno == EACCES || errno == EPERM)) {
            fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | noFollow));
        }
    }
    if (!fd.valid()) return FileLockResult::Unavailable;
    int r;
    do {
        r = flock(fd.get(), LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) return errno == EWOULDBLOCK ? FileLockResult::Busy : FileLockResult::Unavailable;
    fd_ = std::move(fd);
    return FileLockResult::Locked;
}

void FileLock::unlock() {
    if (!fd_.valid()) return;
    // Deleted before it is unlocked, so that whoever opened it meanwhile sees that it is gone.
    if (!removedPath_.empty()) ::unlink(removedPath_.c_str());
    removedPath_.clear();
    flock(fd_.get(), LOCK_UN);
    fd_.reset();
}

}  // namespace aircaster
