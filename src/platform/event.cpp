/*
 * The state of an event is the counter of its eventfd: above zero it is signalled, and poll
 * reports the descriptor readable. Setting adds one and resetting reads the counter, while the
 * waits only poll and so leave the state as it was. Each wait goes through pollFor, whose count
 * and revents become an EventWait; the last two functions fold that into a WaitResult.
 */
#include "platform/event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "platform/poll_for.h"

namespace aircaster {

Event::Event() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void Event::set() {
    // Two threads may both get past this check and bring the counter to 2, which still needs only
    // one reset.
    if (!valid() || isSet()) return;
    uint64_t one = 1;
    ssize_t written = ::write(fd(), &one, sizeof one);
    (void)written;  // only fails when the counter is full, which means it is set
}

void Event::reset() {
    if (!valid()) return;
    uint64_t value;
    // One read takes the whole count and leaves zero, and EFD_NONBLOCK makes it return at once
    // when the count is zero already.
    ssize_t got = ::read(fd(), &value, sizeof value);
    (void)got;  // EAGAIN: not set
}

bool Event::isSet() const {
    return waitForEvent(*this, 0) == EventWait::First;
}

EventWait waitForEvent(const Event& event, int timeoutMs) {
    pollfd fd{event.fd(), POLLIN, 0};
    int n = pollFor(&fd, 1, timeoutMs);
    if (n < 0) return EventWait::Failed;
    return n == 0 ? EventWait::TimedOut : EventWait::First;
}

EventWait waitForEvents(const Event& first, const Event& second, int timeoutMs) {
    pollfd fds[2] = {{first.fd(), POLLIN, 0}, {second.fd(), POLLIN, 0}};
    int n = pollFor(fds, 2, timeoutMs);
    if (n < 0) return EventWait::Failed;
    if (n == 0) return EventWait::TimedOut;
    return fds[0].revents ? EventWait::First : EventWait::Second;
}

EventWait waitForFdOrEvent(int fd, short pollEvents, const Event& event, int timeoutMs) {
    pollfd fds[2] = {{fd, pollEvents, 0}, {event.fd(), POLLIN, 0}};
    int n = pollFor(fds, 2, timeoutMs);
    if (n < 0) return EventWait::Failed;
    if (n == 0) return EventWait::TimedOut;
    // poll counts a descriptor that is not open as ready, so without this test it would come back
    // as First.
    if (fds[0].revents & (POLLNVAL)) return EventWait::Failed;
    return fds[0].revents ? EventWait::First : EventWait::Second;
}

namespace {

WaitResult objectOrStop(EventWait r) {
    if (r == EventWait::First) return WaitResult::Ready;
    if (r == EventWait::TimedOut) return WaitResult::TimedOut;
    return WaitResult::Stopped;
}

}  // namespace

WaitResult waitForObjectOrEvent(const Event& object, const Event& stop, int timeoutMs) {
    return objectOrStop(waitForEvents(object, stop, timeoutMs));
}

WaitResult waitForFdOrStop(int fd, short pollEvents, const Event& stop, int timeoutMs) {
    return objectOrStop(waitForFdOrEvent(fd, pollEvents, stop, timeoutMs));
}

}  // namespace aircaster
