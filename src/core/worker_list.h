#pragma once
// A set of self-deleting workers (one per connection or client) that can be stopped at once.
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
    // Signals every member, then stops (5000 ms each) and destroys them one by one.
    void stopAll();
    // Members currently linked.
    int count();

private:
    friend class DetachedWorker;
    bool unlink(DetachedWorker* member);

    DetachedWorker* head_ = nullptr;
    std::mutex listLock_;
};

}  // namespace aircaster
