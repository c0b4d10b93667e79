#pragma once
// When to start a live encoder program (or open a sound input device) again after it ended:
// 1 s after the first end, then doubling with each further end up to 30 s, so a program that
// cannot run costs little. A program that ran for a minute or more was healthy: the next end
// starts again at 1 s.
#include <chrono>
#include <cstdint>
#include <optional>

namespace aircaster {

class RestartBackoff {
public:
    static constexpr int kFirstDelayMs = 1000;
    static constexpr int kMaxDelayMs = 30000;
    static constexpr int64_t kHealthyRunMs = 60000;

    // A program ended (or failed to start: 0) after running `ranMs`: the pause before the
    // next start.
    int delayAfterRun(int64_t ranMs);

    // The same, timed here: `started` when a run began, `delayAfterEnd` when it ended (a
    // run that never started counts as 0).
    void started();
    int delayAfterEnd();

private:
    int next_ = kFirstDelayMs;
    std::optional<std::chrono::steady_clock::time_point> startedAt_;
};

}  // namespace aircaster
