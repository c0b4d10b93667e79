#include "shell/startup_lock.h"

#include "core/folders.h"
#include "platform/group_access.h"
#include "shell/service_control.h"

namespace aircaster {

namespace {

constexpr int kReadyLimitMs = 20000;

}  // namespace

StartupLockHolder::StartupLockHolder(std::string path, int holdLimitMs)
    : path_(std::move(path)), holdLimitMs_(holdLimitMs) {}

void StartupLockHolder::run() {
    if (!lock_.held()) {
        for (;;) {
            FileLockResult r = lock_.tryLock(path_, kGroupFileMode);
            // A lock that cannot be had at all leaves the start to go on without it.
            if (r != FileLockResult::Busy) break;
            // The owner is another starting process: wait for it to finish starting.
            if (waitForEvent(stopEvent(), kRetryMs) != EventWait::TimedOut) return;
        }
    }
    ready_.set();
    waitForEvent(stopEvent(), holdLimitMs_);
    lock_.unlock();
    ready_.reset();
}

StartupLockHolder& startupLockHolder() {
    static Joined<StartupLockHolder> holder(joinPath(runtimeFolder(), kStartupLockName));
    return holder;
}

void holdStartupLock() {
    StartupLockHolder& holder = startupLockHolder();
    holder.stop(kStopLimitMs);
    prepareRuntimeFolder();
    holder.start(kPriorityNormal);
    waitForEvent(holder.ready(), kReadyLimitMs);
}

void releaseStartupLock() {
    startupLockHolder().stop(kStopLimitMs);
}

}  // namespace aircaster
