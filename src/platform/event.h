#pragma once
// A manual-reset event on an eventfd, so that one poll() can wait on it together
// with a socket, a pipe or a sound device.

namespace aircaster {

class Event {
public:
    Event();
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // Signals the event; it stays signalled until reset().
    void set();
    void reset();
    // True when signalled (a zero-time wait).
    bool isSet() const;
    // Readable while the event is signalled.
    int fd() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Results of the waits below: the first object, the second object, or the time ran out.
// A failed wait reports kWaitFailed.
constexpr int kWaitFirst = 0;
constexpr int kWaitSecond = 1;
constexpr int kWaitTimeout = 2;
constexpr int kWaitFailed = 3;

// Waits for an event; kWaitFirst when it is signalled, kWaitTimeout otherwise.
// A negative limit waits without end.
int waitForEvent(const Event& event, int timeoutMs);
// Waits for either event; the first wins when both are signalled.
int waitForEvents(const Event& first, const Event& second, int timeoutMs);
// Waits for a descriptor to be ready for `pollEvents` (POLLIN, POLLOUT...) or the event;
// the descriptor wins when both are ready. A descriptor that reports an error or a hang-up
// counts as ready, so the caller's next read or write sees the condition.
int waitForFdOrEvent(int fd, short pollEvents, const Event& event, int timeoutMs);

}  // namespace aircaster
