#include "platform/event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

namespace aircaster {

Event::Event() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Event::~Event() {
    if (fd_ >= 0) ::close(fd_);
}

void Event::set() {
    if (fd_ < 0 || isSet()) return;
    uint64_t one = 1;
    ssize_t written = ::write(fd_, &one, sizeof one);
    (void)written;  // only fails when the counter is full, which means it is set
}

void Event::reset() {
    if (fd_ < 0) return;
    uint64_t value;
    ssize_t got = ::read(fd_, &value, sizeof value);
    (void)got;  // EAGAIN: not set
}

bool Event::isSet() const {
    return waitForEvent(*this, 0) == kWaitFirst;
}

namespace {

// poll() with a limit that survives signals: the time left is recomputed after EINTR.
int pollFor(pollfd* fds, nfds_t count, int timeoutMs) {
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    int left = timeoutMs;
    for (;;) {
        int n = ::poll(fds, count, left);
        if (n >= 0 || errno != EINTR) return n;
        if (timeoutMs < 0) continue;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        long elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        left = timeoutMs - static_cast<int>(elapsed);
        if (left < 0) left = 0;
    }
}

}  // namespace

int waitForEvent(const Event& event, int timeoutMs) {
    pollfd fd{event.fd(), POLLIN, 0};
    int n = pollFor(&fd, 1, timeoutMs);
    if (n < 0) return kWaitFailed;
    return n == 0 ? kWaitTimeout : kWaitFirst;
}

int waitForEvents(const Event& first, const Event& second, int timeoutMs) {
    pollfd fds[2] = {{first.fd(), POLLIN, 0}, {second.fd(), POLLIN, 0}};
    int n = pollFor(fds, 2, timeoutMs);
    if (n < 0) return kWaitFailed;
    if (n == 0) return kWaitTimeout;
    return fds[0].revents ? kWaitFirst : kWaitSecond;
}

int waitForFdOrEvent(int fd, short pollEvents, const Event& event, int timeoutMs) {
    pollfd fds[2] = {{fd, pollEvents, 0}, {event.fd(), POLLIN, 0}};
    int n = pollFor(fds, 2, timeoutMs);
    if (n < 0) return kWaitFailed;
    if (n == 0) return kWaitTimeout;
    if (fds[0].revents & (POLLNVAL)) return kWaitFailed;
    return fds[0].revents ? kWaitFirst : kWaitSecond;
}

}  // namespace aircaster
