#pragma once
// Threads with the three priorities of the system and a name, joinable with a time limit.
#include <sys/types.h>

#include <pthread.h>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>

#include "platform/event.h"

namespace aircaster {

constexpr int kPriorityLowest = -2;
constexpr int kPriorityNormal = 0;
constexpr int kPriorityHighest = 2;

// The priority the calling thread was last given through this layer (normal for threads
// started elsewhere).
int currentThreadPriority();
// Sets the calling thread's priority. Raising above the process's base needs privilege;
// a refusal is silent.
void setCurrentThreadPriority(int priority);
// Names the calling thread (cut to 15 bytes, the kernel's limit).
void setCurrentThreadName(const char* name);

// One operating-system thread. The body runs with the given priority and name; when it
// returns, the thread signals its end, which waitFor() sees.
class Thread {
public:
    Thread() = default;
    ~Thread();  // releases (joins a finished thread, detaches a running one)
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts a thread; false when none could be created. `stackBytes` 0 takes the system's
    // default stack (8 MiB on Linux).
    bool start(std::function<void()> body, int priority, const char* name, size_t stackBytes = 0);
    // True when a thread is held.
    bool held() const { return state_ != nullptr; }
    // Waits at most timeoutMs for the body to return; negative waits without end.
    bool waitFor(int timeoutMs) const;
    // Sets the held thread's priority.
    void setPriority(int priority);
    // True when called on the held thread itself.
    bool isCurrent() const;
    // Forgets the thread: a thread whose body has returned is joined, a running one detached.
    void release();

private:
    struct State;
    std::shared_ptr<State> state_;
    pthread_t id_{};
};

}  // namespace aircaster
