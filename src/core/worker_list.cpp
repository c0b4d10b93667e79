#include "core/worker_list.h"

namespace aircaster {

void DetachedWorker::memberProcedure() {
    run();
    running_.store(false, std::memory_order_release);
    // Exactly one side destroys the member and releases its handle: this thread when the
    // member is still linked, otherwise stopAll, which took it first and waits for this
    // procedure to return.
    if (owner_ && owner_->unlink(this)) {
        thread_.release();
        destroy();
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

bool WorkerList::unlink(DetachedWorker* member) {
    std::lock_guard<std::mutex> guard(listLock_);
    for (DetachedWorker** link = &head_; *link; link = &(*link)->next_) {
        if (*link == member) {
            *link = member->next_;
            member->next_ = nullptr;
            return true;
        }
    }
    return false;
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
            std::lock_guard<std::mutex> guard(listLock_);
            member = head_;
            if (!member) return;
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
