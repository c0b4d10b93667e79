#include "core/worker_thread.h"

namespace aircaster {

namespace {

constexpr int kRestartWaitMs = 1000;
constexpr int kDestroyStopMs = 7000;

}  // namespace

WorkerThread::WorkerThread() = default;

WorkerThread::~WorkerThread() = default;

void WorkerThread::stopForDestruction() {
    if (thread_.held()) stop(kDestroyStopMs);
    waitForAbandoned();
}

void WorkerThread::waitForAbandoned() {
    if (!thread_.held()) return;
    // A body that outlived its stop limit still uses this object: wait until it returns,
    // rather than free the object or start a second body under it. Every body's blocking
    // calls are bounded, so this ends.
    if (!thread_.isCurrent()) thread_.waitFor(-1);
    thread_.release();
}

void WorkerThread::start(int priority) {
    std::lock_guard<std::mutex> guard(startLock_);
    if (thread_.held() && running()) return;
    if (thread_.held()) {
        thread_.waitFor(kRestartWaitMs);
        waitForAbandoned();
    }
    stopEvent_.reset();
    running_.store(true, std::memory_order_release);
    bool started = thread_.start(
        [this] {
            run();
            running_.store(false, std::memory_order_release);
        },
        priority, threadName(), stackBytes());
    if (!started) running_.store(false, std::memory_order_release);
}

void WorkerThread::stop(int timeoutMs) {
    if (!thread_.held()) return;
    stopEvent_.set();
    thread_.setPriority(currentThreadPriority());
    if (thread_.isCurrent()) {
        running_.store(false, std::memory_order_release);
        return;
    }
    if (thread_.waitFor(timeoutMs)) {
        thread_.release();
    } else {
        running_.store(false, std::memory_order_release);
    }
}

bool WorkerThread::shouldStop() const {
    return waitForEvent(stopEvent_, 0) != EventWait::TimedOut;
}

WaitResult WorkerThread::waitForObjectOrStop(int fd, short pollEvents, int timeoutMs) const {
    return waitForFdOrStop(fd, pollEvents, stopEvent_, timeoutMs);
}

WaitResult WorkerThread::waitForObjectOrStop(const Event& event, int timeoutMs) const {
    return waitForObjectOrEvent(event, stopEvent_, timeoutMs);
}

}  // namespace aircaster
