#pragma once
// A wake-up that one thread gives and a poller watches on a descriptor: an eventfd that a give
// makes readable only while the poller has armed it. A give that nobody armed for costs a fence
// and one atomic load, and no system call.
//
// The poller's round: clear() once the descriptor reported readable, arm(), then look at the
// condition it waits for (a chunk count, a flag), and only then poll. The giver changes the
// condition first and gives afterwards. Either the poller's look sees the change, or the give
// sees the arm and makes the descriptor readable: a change is never missed.
#include <atomic>

#include "platform/event.h"
#include "platform/unique_fd.h"

namespace aircaster {

class PollWake {
public:
    PollWake();
    PollWake(const PollWake&) = delete;
    PollWake& operator=(const PollWake&) = delete;

    // Readable from a give after arm() until clear().
    int fd() const { return fd_.get(); }
    bool valid() const { return fd_.valid(); }

    // Poller: asks for the next give. Ordered before the poller's later loads.
    void arm();
    // Giver: after the stores the poller looks at; makes the descriptor readable when armed,
    // and disarms.
    void give();
    // Poller: makes the descriptor unreadable again.
    void clear();

private:
    UniqueFd fd_;
    std::atomic<bool> armed_{false};
};

// Waits until the wake's descriptor is readable (Ready; it wins over the stop), `stop` is set
// (Stopped) or timeoutMs passed (TimedOut); a negative limit waits without end.
WaitResult waitForWakeOrStop(const PollWake& wake, const Event& stop, int timeoutMs);

}  // namespace aircaster
