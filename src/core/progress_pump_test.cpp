/*
 * Tests the waits with real pipes: a byte in a pipe stands for a signalled handle or a cancel, and
 * elapsed time shows whether a wait returned early.
 */
#include "core/progress_pump.h"

#include <gtest/gtest.h>

#include "platform/fd_io.h"
#include "platform/process.h"
#include "testing/wait_until.h"

namespace aircaster {
namespace {

using testing::Clock;
using testing::msSince;

struct Pipe {
    Pipe() {
        EXPECT_TRUE(ends.open());
        fds[0] = ends.read.get();
        fds[1] = ends.write.get();
    }
    // The byte is not read back by these tests, so the read end stays readable for later waits
    // too.
    void signal() { EXPECT_EQ(writeAll(fds[1], "x"), FdResult::Done); }
    ChildPipe ends;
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
    // The cancel byte from before is still in its pipe, so both descriptors are ready here.
    EXPECT_EQ(pollForHandle(handle.fds[0], cancel.fds[0], 5000), PumpWait::Done);
    // Below the 5000 ms timeout, so neither of the last two waits can have run out its time.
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
    // The same kind of wait that waitWithMessages reports as Done is TimedOut when asked for
    // directly.
    EXPECT_EQ(progress.waitForHandleWithMessages(-1, 50), PumpWait::TimedOut);
}

}  // namespace
}  // namespace aircaster
