#include "live/encoder_input.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <utility>

namespace aircaster {

namespace {

// Writes all of `data` to a non-blocking pipe, waiting while it is full until `stop` (if any)
// is signalled. A reader that has gone away gives EPIPE, not a SIGPIPE that would end the
// process: the signal is blocked on this thread for the write and a pending one is taken
// back afterwards.
bool writeAll(int fd, const uint8_t* data, size_t size, const Event* stop) {
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    bool ok = true;
    bool broken = false;
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                pollfd fds[2] = {{fd, POLLOUT, 0}, {stop ? stop->fd() : -1, POLLIN, 0}};
                int ready = poll(fds, stop ? 2 : 1, -1);
                if (ready < 0 && errno != EINTR) {
                    ok = false;
                    break;
                }
                if (stop && fds[1].revents != 0) {
                    ok = false;  // the capture is being stopped: the rest is dropped
                    break;
                }
                continue;
            }
            broken = errno == EPIPE;
            ok = false;
            break;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    if (broken) {
        timespec none{0, 0};
        sigtimedwait(&pipeSignal, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return ok;
}

}  // namespace

void EncoderInput::attach(UniqueFd fd) {
    std::shared_ptr<const UniqueFd> end;
    if (fd.valid()) {
        fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) | O_NONBLOCK);
        end = std::make_shared<const UniqueFd>(std::move(fd));
    }
    std::lock_guard<std::mutex> guard(lock_);
    end_.swap(end);
    // The previous end (in `end`) is released after the lock, by whoever holds it last.
}

void EncoderInput::detach() {
    attach(UniqueFd());
}

bool EncoderInput::attached() const {
    return current() != nullptr;
}

std::shared_ptr<const UniqueFd> EncoderInput::current() const {
    std::lock_guard<std::mutex> guard(lock_);
    return end_;
}

bool EncoderInput::write(std::span<const uint8_t> bytes, const Event* stop) const {
    std::shared_ptr<const UniqueFd> end = current();
    if (!end) return false;
    return writeAll(end->get(), bytes.data(), bytes.size(), stop);
}

}  // namespace aircaster
