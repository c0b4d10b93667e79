#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace aircaster {
namespace {

TEST(Thread, TheBodyRunsOnlyOnceStartHasStoredTheHandle) {
    // A body that ends at once may free the object holding its Thread, so it must never run
    // while start() is still writing the handle: the body sees its own handle already held.
    constexpr int kThreads = 1000;
    std::atomic<int> sawOwnHandle{0};
    std::vector<std::unique_ptr<Thread>> threads;
    for (int i = 0; i < kThreads; ++i) threads.push_back(std::make_unique<Thread>());
    for (auto& t : threads) {
        Thread* self = t.get();
        ASSERT_TRUE(self->start([self, &sawOwnHandle] { sawOwnHandle += self->isCurrent(); },
                                kPriorityNormal, "gate test"));
    }
    for (auto& t : threads) EXPECT_TRUE(t->waitFor(5000));
    EXPECT_EQ(sawOwnHandle, kThreads);
}

TEST(Thread, WaitForReportsTheEndAndReleaseForgetsTheThread) {
    Thread t;
    EXPECT_FALSE(t.held());
    std::atomic<bool> go{false};
    ASSERT_TRUE(t.start(
        [&] {
            while (!go) {
            }
        },
        kPriorityLowest, "wait test"));
    EXPECT_TRUE(t.held());
    EXPECT_FALSE(t.waitFor(20));
    go = true;
    EXPECT_TRUE(t.waitFor(5000));
    t.release();
    EXPECT_FALSE(t.held());
}

}  // namespace
}  // namespace aircaster
