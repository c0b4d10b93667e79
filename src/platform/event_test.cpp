/*
 * Checks that an event keeps its state over repeated sets and queries, that a wait ends by its
 * limit or by another thread's set, and that the first object wins a tie. The tie tests wait zero
 * milliseconds, so their results depend only on what is signalled at that moment.
 */
#include "platform/event.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "testing/temp_folder.h"
#include "testing/threads.h"
#include "testing/wait_until.h"

namespace aircaster {
namespace {

using testing::Clock;
using testing::msSince;

TEST(Event, StaysSetUntilReset) {
    Event e;
    EXPECT_FALSE(e.isSet());
    e.set();
    // A second set must not call for a second reset.
    e.set();
    EXPECT_TRUE(e.isSet());
    EXPECT_TRUE(e.isSet());
    e.reset();
    EXPECT_FALSE(e.isSet());
}

TEST(Event, WaitTimesOutWithinItsLimit) {
    Event e;
    auto start = Clock::now();
    EXPECT_EQ(waitForEvent(e, 50), EventWait::TimedOut);
    EXPECT_GE(msSince(start), 45);
}

TEST(Event, WaitWakesAtOnceWhenSetFromAnotherThread) {
    Event e;
    auto start = Clock::now();
    const int waiter = testing::currentThreadId();
    std::thread setter([&] {
        // Holds the set back so that it meets a wait already under way, not one that finds the
        // event signalled on entry.
        testing::waitUntilSleeping(waiter);
        e.set();
    });
    EXPECT_EQ(waitForEvent(e, 5000), EventWait::First);
    EXPECT_LT(msSince(start), 1000);
    setter.join();
}

TEST(Event, FirstWinsWhenBothAreSet) {
    Event a, b;
    b.set();
    EXPECT_EQ(waitForEvents(a, b, 0), EventWait::Second);
    a.set();
    EXPECT_EQ(waitForEvents(a, b, 0), EventWait::First);
}

TEST(Event, DescriptorWinsOverEvent) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    Event stop;
    EXPECT_EQ(waitForFdOrEvent(fds[0], POLLIN, stop, 0), EventWait::TimedOut);
    stop.set();
    EXPECT_EQ(waitForFdOrEvent(fds[0], POLLIN, stop, 0), EventWait::Second);
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    // The stop is still set here, so both are ready and the order decides.
    EXPECT_EQ(waitForFdOrEvent(fds[0], POLLIN, stop, 0), EventWait::First);
    close(fds[0]);
    close(fds[1]);
}

}  // namespace
}  // namespace aircaster
