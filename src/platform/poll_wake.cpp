#include "platform/poll_wake.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace aircaster {

PollWake::PollWake() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void PollWake::arm() {
    armed_.store(true, std::memory_order_relaxed);
    // Pairs with the fence of give(): the poller's next look at the condition cannot be made
    // before the arm is visible.
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

void PollWake::give() {
    // Pairs with the fence of arm(): the giver's stores are visible before it looks at the arm.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (!armed_.load(std::memory_order_relaxed)) return;
    if (!armed_.exchange(false, std::memory_order_relaxed) || !valid()) return;
    uint64_t one = 1;
    ssize_t written = ::write(fd(), &one, sizeof one);
    (void)written;  // fails only when the counter is full, which leaves it readable
}

void PollWake::clear() {
    if (!valid()) return;
    uint64_t value;
    ssize_t got = ::read(fd(), &value, sizeof value);
    (void)got;  // EAGAIN: not readable
}

WaitResult waitForWakeOrStop(const PollWake& wake, const Event& stop, int timeoutMs) {
    return waitForFdOrStop(wake.fd(), POLLIN, stop, timeoutMs);
}

}  // namespace aircaster
