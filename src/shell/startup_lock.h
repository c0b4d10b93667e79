#pragma once
// The machine-wide start-up lock: a starting service and a starting desktop process each take
// it before they decide where the engine runs, so two engines never start at once. A thread of
// its own holds it (for at most a minute) until the process has finished starting.
#include <string>

#include "core/worker_thread.h"
#include "platform/event.h"
#include "platform/file_lock.h"

namespace aircaster {

// The lock's file in the machine's runtime folder.
constexpr std::string_view kStartupLockName = "AircasterStarting";

class StartupLockHolder : public WorkerThread {
public:
    static constexpr int kHoldLimitMs = 60000;
    static constexpr int kRetryMs = 50;

    explicit StartupLockHolder(std::string path, int holdLimitMs = kHoldLimitMs);

    // Signalled while the holder owns the lock (or has found that no lock can be had).
    const Event& ready() const { return ready_; }
    bool holdsLock() const { return lock_.held(); }

protected:
    void run() override;
    const char* threadName() const override { return "startup lock"; }

private:
    std::string path_;
    int holdLimitMs_;
    FileLock lock_;
    Event ready_;
};

// On the process's own holder: stop it (5000 ms) in case it still runs, start it, and wait at
// most 20000 ms until it owns the lock; the start goes on either way.
void holdStartupLock();
// Stops the holder (5000 ms), which releases the lock as it ends.
void releaseStartupLock();
StartupLockHolder& startupLockHolder();

}  // namespace aircaster
