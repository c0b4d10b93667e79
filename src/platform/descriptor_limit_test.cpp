/*
 * Lowers the process's own soft limit first, so that the raise has something to do, and restores
 * the saved limits at the end.
 */
#include "platform/descriptor_limit.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

namespace aircaster {
namespace {

TEST(DescriptorLimit, SoftLimitIsRaisedToTheHardLimit) {
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // A soft limit above the hard one is refused, so 64 needs a hard limit of at least 64.
    if (saved.rlim_max < 64) GTEST_SKIP() << "hard limit too low to lower the soft one";
    rlimit lowered = saved;
    lowered.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    EXPECT_TRUE(raiseDescriptorLimit());
    rlimit now{};
    getrlimit(RLIMIT_NOFILE, &now);
    EXPECT_EQ(now.rlim_cur, saved.rlim_max);
    EXPECT_EQ(now.rlim_max, saved.rlim_max);
    EXPECT_TRUE(raiseDescriptorLimit());  // already there
    setrlimit(RLIMIT_NOFILE, &saved);
}

}  // namespace
}  // namespace aircaster
