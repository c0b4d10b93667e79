#pragma once
// The base of every object that owns one thread: a stop event the body polls, a start
// lock, and stops that wait with a limit and never kill.
#include <atomic>
#include <mutex>

#include "platform/event.h"
#include "platform/thread.h"

namespace aircaster {

class WorkerThread {
public:
    WorkerThread();
    // Stops with a limit of 7000 ms. A thread still running after that is waited for to the
    // end, so no body ever runs on a freed object.
    virtual ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Starts the body at a priority; does nothing while a thread is still running.
    void start(int priority);
    // Asks the body to end and waits at most timeoutMs. A body that goes on is abandoned:
    // the object stays held by it, and the next start or the destructor waits for it.
    void stop(int timeoutMs);
    bool shouldStop() const;
    // 0: the descriptor was ready (it wins over the stop), 1: stop or failure, 2: timeout.
    int waitForObjectOrStop(int fd, short pollEvents, int timeoutMs) const;
    int waitForObjectOrStop(const Event& event, int timeoutMs) const;

    bool threadHeld() const { return thread_.held(); }
    bool running() const { return running_.load(std::memory_order_acquire); }
    const Event& stopEvent() const { return stopEvent_; }

protected:
    virtual void run() = 0;
    // Stops with the destructor's limit and waits for an abandoned body to return. A derived
    // class whose body uses its own fields calls this first in its destructor, since the
    // base destructor runs after those fields are gone.
    void stopForDestruction();
    // A short name for the thread (at most 15 characters).
    virtual const char* threadName() const { return "worker"; }

private:
    friend class WorkerList;
    friend class DetachedWorker;
    void waitForAbandoned();

    Thread thread_;
    std::atomic<bool> running_{false};
    Event stopEvent_;
    std::mutex startLock_;
};

}  // namespace aircaster
