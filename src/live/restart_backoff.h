#pragma once
// When to start a live encoder program again after it ended: 1 s after the first end, then
// doubling with each further end up to 30 s, so a program that cannot run costs little. A
// program that ran for a minute or more was healthy: the next end starts again at 1 s.
#include <cstdint>

namespace aircaster {

class RestartBackoff {
public:
    static constexpr int kFirstDelayMs = 1000;
    static constexpr int kMaxDelayMs = 30000;
    static constexpr int64_t kHealthyRunMs = 60000;

    // A program ended (or failed to start: 0) after running `ranMs`: the pause before the
    // next start.
    int delayAfterRun(int64_t ranMs);

private:
    int next_ = kFirstDelayMs;
};

}  // namespace aircaster
