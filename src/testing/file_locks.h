#pragma once
// Locks that another holder keeps on a file, so a test can show that what it runs never waits
// for them.
#include <string>

#include "platform/process.h"
#include "platform/unique_fd.h"

namespace aircaster::testing {

// An exclusive flock and a write lock on the whole file (an open-description lock), both on an
// open description of this process's own: they conflict with any other opening of the file.
class HeldFileLocks {
public:
    explicit HeldFileLocks(const std::string& path);
    // Whether the file was opened and both locks were taken.
    bool valid() const { return held_; }

private:
    UniqueFd fd_;
    bool held_ = false;
};

// A child process that opens `path` and holds an exclusive flock on it until it is ended.
class LockHoldingProcess {
public:
    // Returns once the child holds the lock; valid() is false when it could not take it.
    explicit LockHoldingProcess(const std::string& path);
    ~LockHoldingProcess() { end(); }
    LockHoldingProcess(const LockHoldingProcess&) = delete;
    LockHoldingProcess& operator=(const LockHoldingProcess&) = delete;
    bool valid() const { return holding_; }
    // Kills the child and reaps it: the lock is free after this.
    void end();

private:
    Process child_;
    bool holding_ = false;
};

}  // namespace aircaster::testing
