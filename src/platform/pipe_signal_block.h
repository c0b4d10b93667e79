#pragma once
// SIGPIPE held back on the calling thread, for writes that have no MSG_NOSIGNAL (pipes,
// sendfile): a reader that went away fails the write with EPIPE instead of ending the process.
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <ctime>

namespace aircaster {

// Blocks SIGPIPE on this thread while it lives (when `hold`); a SIGPIPE raised meanwhile,
// which the owner reports by setting `broken`, is taken back before the old mask returns.
// errno survives the destructor.
class PipeSignalBlock {
public:
    explicit PipeSignalBlock(bool hold = true) : held_(hold) {
        if (!held_) return;
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
    }
    ~PipeSignalBlock() {
        if (!held_) return;
        const int saved = errno;
        if (broken) {
            timespec none{0, 0};
            sigtimedwait(&pipe_, nullptr, &none);
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
        errno = saved;
    }
    PipeSignalBlock(const PipeSignalBlock&) = delete;
    PipeSignalBlock& operator=(const PipeSignalBlock&) = delete;
    bool broken = false;

private:
    bool held_;
    sigset_t pipe_{};
    sigset_t previous_{};
};

}  // namespace aircaster
