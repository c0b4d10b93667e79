#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/safe_file.h"

namespace aircaster {

namespace {

// Attempts at a lock file that its holder deleted between our open and our lock.
constexpr int kRemovedRetries = 8;

// The longest pause between two attempts at a lock another process holds.
constexpr int kLongestPauseMs = 20;

}  // namespace

bool flockWithLimit(int fd, int operation, int limitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    int pauseMs = 1;
    for (;;) {
        if (flock(fd, operation | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        // flock has no timeout of its own; short pauses keep a wait bounded without a signal.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        std::this_thread::sleep_for(std::chrono::milliseconds(
            std::min<long>(pauseMs, std::max<long>(1, static_cast<long>(left.count())))));
        pauseMs = std::min(pauseMs * 2, kLongestPauseMs);
    }
}

FileLockResult FileLock::tryLock(const std::string& path, unsigned mode, LockFileKind kind) {
    return lockWithLimit(path, mode, 0, kind);
}

FileLockResult FileLock::lockWithLimit(const std::string& path, unsigned mode, int limitMs,
                                       LockFileKind kind) {
    unlock();
    for (int attempt = 0;; ++attempt) {
        const FileLockResult r = lockOnce(path, mode, limitMs);
        if (r != FileLockResult::Locked || kind == LockFileKind::Kept) return r;
        if (stillLinkedAt(fd_.get(), path)) {
            removedPath_ = path;
            return r;
        }
        // Its holder deleted it after our open: the lock of a file on its way out is none.
        unlock();
        if (attempt == kRemovedRetries) return FileLockResult::Busy;
    }
}

FileLockResult FileLock::lockOnce(const std::string& path, unsigned mode, int limitMs) {
    // A link in the lock's place could make whoever locks create or lock a file elsewhere, and
    // a pipe or device there could hold the open; neither is taken.
    constexpr int kOpenFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | kOpenFlags, mode));
    if (fd.valid()) {
        fchmod(fd.get(), mode);  // the process's file-mode mask may have narrowed it
    } else {
        fd.reset(::open(path.c_str(), O_RDWR | kOpenFlags));
        if (!fd.valid() && (errno == EACCES || errno == EPERM)) {
            fd.reset(::open(path.c_str(), O_RDONLY | kOpenFlags));
        }
    }
    struct stat st {};
    if (!fd.valid() || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return FileLockResult::Unavailable;
    }
    if (!flockWithLimit(fd.get(), LOCK_EX, limitMs)) {
        return errno == EWOULDBLOCK ? FileLockResult::Busy : FileLockResult::Unavailable;
    }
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
