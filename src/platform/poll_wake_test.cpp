#include "platform/poll_wake.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <thread>

namespace aircaster {
namespace {

bool readable(const PollWake& wake, int timeoutMs = 0) {
    pollfd p{wake.fd(), POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) == 1;
}

TEST(PollWake, AGiveReachesTheDescriptorOnlyAfterAnArmAndOnlyOnce) {
    PollWake wake;
    ASSERT_TRUE(wake.valid());
    wake.give();  // nobody armed
    EXPECT_FALSE(readable(wake));
    wake.arm();
    EXPECT_FALSE(readable(wake));
    wake.give();
    EXPECT_TRUE(readable(wake));
    EXPECT_TRUE(readable(wake));  // stays readable until cleared
    wake.clear();
    EXPECT_FALSE(readable(wake));
    wake.give();  // the arm was used up by the first give
    EXPECT_FALSE(readable(wake));
    wake.clear();  // clearing what is not readable does nothing
    EXPECT_FALSE(readable(wake));
}

// A giver publishes a counter and gives; the poller arms, looks, and polls only when it saw
// nothing new. Every value must be seen without the poll's time-out ever being what ends a
// wait: a lost give would leave the poller asleep for the whole limit.
TEST(PollWake, APollerThatArmsBeforeItLooksMissesNoChange) {
    PollWake wake;
    std::atomic<int> published{0};
    constexpr int kValues = 20000;
    std::atomic<bool> ready{false};
    std::thread giver([&] {
        while (!ready.load()) std::this_thread::yield();
        for (int i = 1; i <= kValues; ++i) {
            published.store(i, std::memory_order_release);
            wake.give();
            if (i % 64 == 0) std::this_thread::yield();
        }
    });
    int seen = 0;
    int lost = 0;
    ready.store(true);
    while (seen < kValues) {
        wake.arm();
        int now = published.load(std::memory_order_acquire);
        if (now != seen) {
            seen = now;
            continue;
        }
        if (!readable(wake, 10000)) {
            ++lost;
            break;
        }
        wake.clear();
    }
    giver.join();
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(seen, kValues);
}

}  // namespace
}  // namespace aircaster
