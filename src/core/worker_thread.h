#pragma once
// The base of every object that owns one thread: a stop event the body polls, a start
// lock, and stops that wait with a limit and never kill.
//
// A body may outlive its stop limit, and a body uses the fields of the class that defines
// it. So the thread must have ended before the most derived class's fields are destroyed,
// which the base destructor, running last, cannot ensure. Every worker is therefore made as
// a Joined<T> (by value, or with makeWorker<T>): its destructor stops and waits for the body
// first. A class derived from WorkerThread stays abstract until Joined completes it, so a
// plain `new LiveEncoder` or `LiveEncoder e;` does not compile.
#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/event.h"
#include "platform/thread.h"

namespace aircaster {

// How long an owner waits for a worker's body to end when it stops it, in milliseconds.
inline constexpr int kStopLimitMs = 5000;

template <class T>
class Joined;

class WorkerThread {
public:
    // What only Joined can make; see joinedWorker below.
    class JoinedTag {
    public:
        JoinedTag(const JoinedTag&) = delete;
        JoinedTag& operator=(const JoinedTag&) = delete;

    private:
        JoinedTag() = default;
        template <class T>
        friend class Joined;
    };

    WorkerThread();
    // The thread has been stopped and waited for by Joined's destructor.
    virtual ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Starts the body at a priority; does nothing while a thread is still running.
    void start(int priority);
    // Asks the body to end and waits at most timeoutMs. A body that goes on is abandoned:
    // the object stays held by it, and the next start or the destructor waits for it.
    void stop(int timeoutMs);
    bool shouldStop() const;
    // Signals the stop event without waiting; the body ends at its next wait.
    void requestStop() { stopEvent_.set(); }
    // Waits for the descriptor (or event) or this thread's stop; the object wins when both
    // are ready, and a failed wait counts as a stop.
    WaitResult waitForObjectOrStop(int fd, short pollEvents, int timeoutMs) const;
    WaitResult waitForObjectOrStop(const Event& event, int timeoutMs) const;

    bool threadHeld() const { return thread_.held(); }
    bool running() const { return running_.load(std::memory_order_acquire); }
    const Event& stopEvent() const { return stopEvent_; }

protected:
    virtual void run() = 0;
    // Implemented by Joined alone (no other class can make the tag it returns), so every
    // other worker class stays abstract.
    virtual JoinedTag joinedWorker() const = 0;
    // Stops with the destructor's limit (7000 ms) and waits for an abandoned body to return,
    // so no body ever runs on a freed object. Joined's destructor calls it.
    void stopForDestruction();
    // A short name for the thread (at most 15 characters).
    virtual const char* threadName() const { return "worker"; }
    // The thread's stack; 0 takes the system's default.
    virtual size_t stackBytes() const { return 0; }

private:
    friend class WorkerList;
    friend class DetachedWorker;
    void waitForAbandoned();

    Thread thread_;
    std::atomic<bool> running_{false};
    Event stopEvent_;
    std::mutex startLock_;
};

// The complete form of a worker class T: its destructor stops the thread and waits for the
// body before T's fields are destroyed.
template <class T>
class Joined final : public T {
public:
    template <class... Args>
    explicit Joined(Args&&... args) : T(std::forward<Args>(args)...) {}
    ~Joined() override { this->stopForDestruction(); }

private:
    WorkerThread::JoinedTag joinedWorker() const override { return WorkerThread::JoinedTag(); }
};

// A worker of class T on the heap.
template <class T, class... Args>
std::unique_ptr<Joined<T>> makeWorker(Args&&... args) {
    return std::make_unique<Joined<T>>(std::forward<Args>(args)...);
}

}  // namespace aircaster
