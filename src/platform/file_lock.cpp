#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace aircaster {

FileLockResult FileLock::tryLock(const std::string& path, unsigned mode) {
    unlock();
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (fd.valid()) {
        fchmod(fd.get(), mode);  // the process's file-mode mask may have narrowed it
    } else {
        fd.reset(::open(path.c_str(), O_RDWR | O_CLOEXEC));
        if (!fd.valid() && (errno == EACCES || errno == EPERM)) {
            fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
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
    flock(fd_.get(), LOCK_UN);
    fd_.reset();
}

}  // namespace aircaster
