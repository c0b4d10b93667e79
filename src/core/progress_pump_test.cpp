#include "core/progress_pump.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

namespace aircaster {
namespace {

using Clock = std::chrono::steady_clock;

long msSince(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

struct Pipe {
    Pipe() { EXPECT_EQ(pipe(fds), 0); }
    ~Pipe() {
        close(fds[0]);
        close(fds[1]);
    }
    void signal() { EXPECT_EQ(write(fds[1], "x", 1), 1); }
    int fds[2] = {-1, -1};
};

TEST(PollForHandle, ReportsTheHandleTheCancelOrTheTime) {
    Pipe handle;
    Pipe cancel;
    auto start = Clock::now();
    EXPECT_EQ(pollForHandle(handle.fds[0], cancel.fds[0], 150), PumpWait::TimedOut);
    EXPECT_GE(msSince(start), 140);
    cancel.signal();
    EXPECT_EQ(pollForHandle(handle.fds[0], cancel.fds[0], 5000), PumpWait::Cancelled);
    // The handle wins when both are ready.
    handle.signal();
    EXPECT_EQ(pollForHandle(handle.fds[0], cancel.fds[0], 5000), PumpWait::Done);
    EXPECT_LT(msSince(start), 3000);
}

TEST(HiddenProgress, WaitsTheTimeAndNeverCancels) {
    LoggedMessageBox box;
    HiddenProgress progress(box);
    auto start = Clock::now();
    EXPECT_EQ(progress.waitWithMessages(120), PumpWait::Done);
    EXPECT_GE(msSince(start), 110);
    EXPECT_FALSE(progress.pumpMessages());
    Pipe handle;
    handle.signal();
    EXPECT_EQ(progress.waitForHandleWithMessages(handle.fds[0], 5000), PumpWait::Done);
    EXPECT_EQ(progress.waitForHandleWithMessages(-1, 50), PumpWait::TimedOut);
}

}  // namespace
}  // namespace aircaster
