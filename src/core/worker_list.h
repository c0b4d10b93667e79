#pragma once
// A set of self-deleting workers (one per connection or client) that can be stopped at once.
#include <condition_variable>
#include <memory>
#include <mutex>

#include "core/worker_thread.h"

namespace aircaster {

class WorkerList;

// A member of a WorkerList, made with makeWorker. It removes and destroys itself when its
// body returns on its own; otherwise stopAll stops and destroys it.
class DetachedWorker : public WorkerThread {
public:
    // Frees the member; the default deletes it.
    virtual void destroy() { delete this; }

private:
    friend class WorkerList;
    void memberProcedure();

    DetachedWorker* next_ = nullptr;
    WorkerList* owner_ = nullptr;
};

class WorkerList {
public:
    WorkerList() = default;
    ~WorkerList();
    WorkerList(const WorkerList&) = delete;
    WorkerList& operator=(const WorkerList&) = delete;

    // Links the member in and starts its thread at normal priority; the list owns it.
    void addAndStart(std::unique_ptr<DetachedWorker> member);
    // Signals every member, then stops (5000 ms each) and destroys them one by one. It returns
    // only when no member is left, not even one still destroying itself on its own thread.
    void stopAll();
    // Members currently linked.
    int count();

private:
    friend class DetachedWorker;
    // Takes the member out of the list if it is still in it.
    bool unlink(DetachedWorker* member);
    // The same for a member whose body has returned: if it was still linked, it now
    // destroys itself, and stopAll waits for that until destroyed() says it is done.
    bool unlinkToLeave(DetachedWorker* member);
    void destroyed();
    bool unlinkLocked(DetachedWorker* member);

    DetachedWorker* head_ = nullptr;
    // Members unlinked by their own thread and not yet destroyed.
    int leaving_ = 0;
    std::condition_variable allLeft_;
    std::mutex listLock_;
};

}  // namespace aircaster
