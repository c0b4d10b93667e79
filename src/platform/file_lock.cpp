#include "platform/file_lock.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/safe_file.h"

namespace aircaster {

namespace {

// Attempts at a lock file that its holder deleted between our open and our lock.
constexpr int kRemovedRetries = 8;

// The signal that ends a bounded wait for a lock. Its handler does nothing: its only effect is
// that the blocking flock of the thread it is sent to returns EINTR.
int lockTimerSignal() {
    static const int signo = [] {
        const int chosen = SIGRTMIN + 2;
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // no SA_RESTART: the interrupted flock must return
        sigaction(chosen, &action, nullptr);
        return chosen;
    }();
    return signo;
}

// A timer that sends lockTimerSignal() to the calling thread once, `ms` from now, and lets it
// through this thread's signal mask while it is armed.
class ThreadAlarm {
public:
    explicit ThreadAlarm(int ms) {
        const int signo = lockTimerSignal();
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signo);
        pthread_sigmask(SIG_UNBLOCK, &only, &oldMask_);
        sigevent event{};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = signo;
        event._sigev_un._tid = static_cast<pid_t>(syscall(SYS_gettid));
        if (timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0) return;
        armed_ = true;
        itimerspec when{};
        when.it_value.tv_sec = ms / 1000;
        when.it_value.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
        if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0) when.it_value.tv_nsec = 1;
        // Repeats, so a signal that came just before the flock began cannot leave it waiting.
        when.it_interval.tv_nsec = 10 * 1000000L;
        timer_settime(timer_, 0, &when, nullptr);
    }
    ~ThreadAlarm() {
        if (armed_) timer_delete(timer_);
        pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
    }
    ThreadAlarm(const ThreadAlarm&) = delete;
    ThreadAlarm& operator=(const ThreadAlarm&) = delete;
    bool armed() const { return armed_; }

private:
    timer_t timer_{};
    bool armed_ = false;
    sigset_t oldMask_{};
};

}  // namespace

bool flockWithLimit(int fd, int operation, int limitMs) {
    for (;;) {
        if (flock(fd, operation | LOCK_NB) == 0) return true;
        if (errno != EINTR) break;
    }
    if (errno != EWOULDBLOCK || limitMs <= 0) return false;
    // A blocking wait, so that the lock goes to whoever waits as soon as its holder lets go,
    // ended by a timer of this thread's own when the limit passes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    ThreadAlarm alarm(limitMs);
    if (!alarm.armed()) return false;
    for (;;) {
        if (flock(fd, operation) == 0) return true;
        if (errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= deadline) {
            errno = EWOULDBLOCK;
            return false;
        }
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
