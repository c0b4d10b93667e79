#pragma once
// A manual-reset event on an eventfd, so that one poll() can wait on it together
// with a socket, a pipe or a sound device.
#include <cstdint>

#include "platform/unique_fd.h"

namespace aircaster {

class Event {
public:
    Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // Signals the event; it stays signalled until reset().
    void set();
    void reset();
    // True when signalled (a zero-time wait).
    bool isSet() const;
    // Readable while the event is signalled.
    int fd() const { return fd_.get(); }
    bool valid() const { return fd_.valid(); }

private:
    UniqueFd fd_;
};

// Results of the waits below: the first object, the second object, the time ran out, or the
// wait itself failed.
enum class EventWait : uint8_t { First, Second, TimedOut, Failed };

// Results of a wait for one object or a stop event (a thread's, a capture's): the object is
// ready (it wins over the stop), the stop was signalled or the wait failed, or the time ran
// out.
enum class WaitResult : uint8_t { Ready, Stopped, TimedOut };

// Waits for an event; First when it is signalled, TimedOut otherwise.
// A negative limit waits without end.
EventWait waitForEvent(const Event& event, int timeoutMs);
// Waits for either event; the first wins when both are signalled.
EventWait waitForEvents(const Event& first, const Event& second, int timeoutMs);
// Waits for a descriptor to be ready for `pollEvents` (POLLIN, POLLOUT...) or the event;
// the descriptor wins when both are ready. A descriptor that reports an error or a hang-up
// counts as ready, so the caller's next read or write sees the condition.
EventWait waitForFdOrEvent(int fd, short pollEvents, const Event& event, int timeoutMs);
// The same two waits seen from the object's side: the event is the stop.
WaitResult waitForObjectOrEvent(const Event& object, const Event& stop, int timeoutMs);
WaitResult waitForFdOrStop(int fd, short pollEvents, const Event& stop, int timeoutMs);

}  // namespace aircaster
