#include "live/restart_backoff.h"

#include <gtest/gtest.h>

#include <vector>

namespace aircaster {
namespace {

TEST(RestartBackoff, DoublesFromOneSecondToThirtyAndStartsOverAfterAHealthyRun) {
    struct Step {
        int64_t ranMs;  // how long the program ran before it ended
        int delayMs;    // the pause before the next start
    } steps[] = {
        {0, 1000},      {0, 2000},     {10, 4000}, {0, 8000},       {0, 16000},     {0, 30000},
        {59999, 30000}, {60000, 1000}, {0, 2000},  {3600000, 1000}, {120000, 1000}, {0, 2000},
    };
    RestartBackoff backoff;
    for (size_t i = 0; i < std::size(steps); ++i) {
        EXPECT_EQ(backoff.delayAfterRun(steps[i].ranMs), steps[i].delayMs) << "step " << i;
    }
}

}  // namespace
}  // namespace aircaster
