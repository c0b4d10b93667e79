#include "platform/thread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace aircaster {

namespace {

thread_local int tCurrentPriority = kPriorityNormal;

// Each priority step is five nice levels: lowest is nice +10 above the process's base,
// highest -10 below it.
constexpr int kNicePerStep = 5;

int baseNice() {
    static const int base = [] {
        errno = 0;
        int n = getpriority(PRIO_PROCESS, 0);
        return errno ? 0 : n;
    }();
    return base;
}

void applyPriority(pid_t tid, int priority) {
    if (tid <= 0) return;
    int nice = baseNice() - priority * kNicePerStep;
    setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice);  // refusal is silent
}

pid_t currentTid() {
    return static_cast<pid_t>(syscall(SYS_gettid));
}

}  // namespace

int currentThreadPriority() {
    return tCurrentPriority;
}

void setCurrentThreadPriority(int priority) {
    tCurrentPriority = priority;
    applyPriority(currentTid(), priority);
}

void setCurrentThreadName(const char* name) {
    char shortName[16];
    snprintf(shortName, sizeof shortName, "%s", name ? name : "");
    pthread_setname_np(pthread_self(), shortName);
}

struct Thread::State {
    std::function<void()> body;
    std::atomic<pid_t> tid{0};
    std::atomic<int> priority{kPriorityNormal};
    char name[16] = {};
    // Neither flag holds a descriptor, so a thread costs no file handles of its own.
    std::mutex lock;
    std::condition_variable changed;
    bool started = false;   // start() has stored the handle: the body may run from then on
    bool finished = false;  // the body has returned

    void mark(bool State::*flag) {
        std::lock_guard<std::mutex> guard(lock);
        this->*flag = true;
        changed.notify_all();
    }
};

Thread::~Thread() {
    release();
}

namespace {

// Thread attributes, destroyed with their owner.
class ThreadAttributes {
public:
    explicit ThreadAttributes(size_t stackBytes) {
        pthread_attr_init(&attr_);
        if (stackBytes > 0) {
            pthread_attr_setstacksize(&attr_, std::max<size_t>(stackBytes, PTHREAD_STACK_MIN));
        }
    }
    ~ThreadAttributes() { pthread_attr_destroy(&attr_); }
    ThreadAttributes(const ThreadAttributes&) = delete;
    ThreadAttributes& operator=(const ThreadAttributes&) = delete;
    const pthread_attr_t* get() const { return &attr_; }

private:
    pthread_attr_t attr_;
};

}  // namespace

bool Thread::start(std::function<void()> body, int priority, const char* name, size_t stackBytes) {
    release();
    auto state = std::make_shared<State>();
    state->body = std::move(body);
    state->priority.store(priority);
    snprintf(state->name, sizeof state->name, "%s", name ? name : "worker");

    // The thread keeps its own reference to the state, so its end can be signalled even
    // after the owner has forgotten the thread.
    auto* arg = new std::shared_ptr<State>(state);
    auto procedure = [](void* raw) -> void* {
        std::shared_ptr<State> own = std::move(*static_cast<std::shared_ptr<State>*>(raw));
        delete static_cast<std::shared_ptr<State>*>(raw);
        setCurrentThreadName(own->name);
        own->tid.store(currentTid());
        // A body that ends at once may free the object holding this Thread; it must not do
        // that before start() has finished writing the handle into it.
        {
            std::unique_lock<std::mutex> guard(own->lock);
            own->changed.wait(guard, [&] { return own->started; });
        }
        setCurrentThreadPriority(own->priority.load());
        own->body();
        own->body = nullptr;
        own->mark(&State::finished);
        return nullptr;
    };
    pthread_t id;
    ThreadAttributes attributes(stackBytes);
    if (pthread_create(&id, attributes.get(), procedure, arg) != 0) {
        delete arg;
        return false;
    }
    id_ = id;
    state_ = state;
    state->mark(&State::started);
    return true;
}

bool Thread::waitFor(int timeoutMs) const {
    if (!state_) return true;
    std::unique_lock<std::mutex> guard(state_->lock);
    auto done = [&] { return state_->finished; };
    if (timeoutMs < 0) {
        state_->changed.wait(guard, done);
        return true;
    }
    return state_->changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), done);
}

void Thread::setPriority(int priority) {
    if (!state_) return;
    state_->priority.store(priority);
    applyPriority(state_->tid.load(), priority);
}

bool Thread::isCurrent() const {
    return state_ && pthread_equal(id_, pthread_self());
}

void Thread::release() {
    if (!state_) return;
    bool finished;
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        finished = state_->finished;
    }
    if (!isCurrent() && finished) {
        pthread_join(id_, nullptr);
    } else {
        pthread_detach(id_);
    }
    state_.reset();
}

}  // namespace aircaster
