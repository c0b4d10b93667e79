/*
 * Works out each restart pause from how long the last run lasted, measured with the steady clock.
 */
#include "live/restart_backoff.h"

#include <algorithm>

namespace aircaster {

int RestartBackoff::delayAfterRun(int64_t ranMs) {
    if (ranMs >= kHealthyRunMs) next_ = kFirstDelayMs;
    int delay = next_;
    // 16000 doubles to 32000, which is cut to 30000.
    next_ = std::min(next_ * 2, kMaxDelayMs);
    return delay;
}

void RestartBackoff::started() {
    startedAt_ = std::chrono::steady_clock::now();
}

int RestartBackoff::delayAfterEnd() {
    int64_t ranMs = 0;
    if (startedAt_) {
        ranMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - *startedAt_)
                    .count();
        // Cleared so that another end without a new start counts as 0.
        startedAt_.reset();
    }
    return delayAfterRun(ranMs);
}

}  // namespace aircaster
