#include "core/worker_list.h"

namespace aircaster {

void DetachedWorker::memberProcedure() {
    run();
    running_.store(false, std::memory_order_release);
    // Exactly one side destroys the member and releases its handle: this thread when the
    // member is still linked, otherwise stopAll, which took it first and waits for this
    // procedure to return. The list outlives a member destroying itself: stopAll, which
    // the list's destructor calls, waits for it.
    WorkerList* owner = owner_;
    if (owner && owner->unlinkToLeave(this)) {
        thread_.release();
        destroy();
        owner->destroyed();
    }
}

WorkerList::~WorkerList() {
    stopAll();
    std::lock_guard<std::mutex> guard(listLock_);
    while (head_) {
        DetachedWorker* member = head_;
        head_ = member->next_;
        member->destroy();
    }
}

bool WorkerList::unlinkLocked(DetachedWorker* member) {
    for (DetachedWorker** link = &head_; *link; link = &(*link)->next_) {
        if (*link == member) {
            *link = member->next_;
            member->next_ = nullptr;
            return true;
        }
    }
    return false;
}

bool WorkerList::unlink(DetachedWorker* member) {
    std::lock_guard<std::mutex> guard(listLock_);
    return unlinkLocked(member);
}

bool WorkerList::unlinkToLeave(DetachedWorker* member) {
    std::lock_guard<std::mutex> guard(listLock_);
    if (!unlinkLocked(member)) return false;
    ++leaving_;
    return true;
}

void WorkerList::destroyed() {
    // Notified under the lock: stopAll cannot return, and the list cannot go, before this
    // thread has let go of the lock.
    std::lock_guard<std::mutex> guard(listLock_);
    if (--leaving_ == 0) allLeft_.notify_all();
}

void WorkerList::addAndStart(std::unique_ptr<DetachedWorker> owned) {
    if (!owned) return;
    // From here the member owns itself: it is destroyed by its own thread or by stopAll.
    DetachedWorker* member = owned.release();
    {
        std::lock_guard<std::mutex> guard(listLock_);
        member->next_ = head_;
        head_ = member;
    }
    member->owner_ = this;
    member->running_.store(true, std::memory_order_release);
    member->stopEvent_.reset();
    bool started = member->thread_.start([member] { member->memberProcedure(); }, kPriorityNormal,
                                         member->threadName(), member->stackBytes());
    if (!started) {
        member->running_.store(false, std::memory_order_release);
        if (unlink(member)) member->destroy();
    }
}

void WorkerList::stopAll() {
    {
        std::lock_guard<std::mutex> guard(listLock_);
        for (DetachedWorker* m = head_; m; m = m->next_) m->stopEvent_.set();
    }
    for (;;) {
        DetachedWorker* member;
        {
            std::unique_lock<std::mutex> guard(listLock_);
            member = head_;
            if (!member) {
                allLeft_.wait(guard, [this] { return leaving_ == 0; });
                return;
            }
            head_ = member->next_;
            member->next_ = nullptr;
        }
        member->stop(kStopLimitMs);
        member->destroy();
    }
}

int WorkerList::count() {
    std::lock_guard<std::mutex> guard(listLock_);
    int n = 0;
    for (DetachedWorker* m = head_; m; m = m->next_) ++n;
    return n;
}

}  // namespace aircaster
