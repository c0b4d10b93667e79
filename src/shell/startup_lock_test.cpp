#include "shell/startup_lock.h"

#include <gtest/gtest.h>

#include "testing/temp_folder.h"
#include "testing/wait_until.h"

namespace aircaster {
namespace {

TEST(StartupLock, ASecondStarterWaitsUntilTheFirstHasStarted) {
    testing::TempFolder folder;
    std::string path = folder / "AircasterStarting";
    Joined<StartupLockHolder> first(path), second(path);
    first.start(kPriorityNormal);
    ASSERT_EQ(waitForEvent(first.ready(), 5000), EventWait::First);
    EXPECT_TRUE(first.holdsLock());
    second.start(kPriorityNormal);
    EXPECT_EQ(waitForEvent(second.ready(), 300), EventWait::TimedOut);
    auto t = testing::Clock::now();
    first.stop(5000);  // the first process has finished starting
    ASSERT_EQ(waitForEvent(second.ready(), 5000), EventWait::First);
    EXPECT_LT(testing::msSince(t), 2000);
    EXPECT_TRUE(second.holdsLock());
    // A holder asked to stop while it still waits gives up without taking the lock.
    Joined<StartupLockHolder> third(path);
    third.start(kPriorityNormal);
    third.stop(5000);
    EXPECT_FALSE(third.holdsLock());
    second.stop(5000);
}

TEST(StartupLock, AHolderNobodyStopsLetsGoAfterItsLimit) {
    testing::TempFolder folder;
    std::string path = folder / "AircasterStarting";
    Joined<StartupLockHolder> forgotten(path, 300), next(path);
    forgotten.start(kPriorityNormal);
    ASSERT_EQ(waitForEvent(forgotten.ready(), 5000), EventWait::First);
    next.start(kPriorityNormal);
    EXPECT_EQ(waitForEvent(next.ready(), 5000), EventWait::First);
    EXPECT_TRUE(next.holdsLock());
    next.stop(5000);
    // No folder for the lock: the start goes on at once without it.
    Joined<StartupLockHolder> without(folder / "missing/AircasterStarting");
    without.start(kPriorityNormal);
    EXPECT_EQ(waitForEvent(without.ready(), 5000), EventWait::First);
    EXPECT_FALSE(without.holdsLock());
    without.stop(5000);
}

}  // namespace
}  // namespace aircaster
