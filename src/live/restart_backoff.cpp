#include "live/restart_backoff.h"

#include <algorithm>

namespace aircaster {

int RestartBackoff::delayAfterRun(int64_t ranMs) {
    if (ranMs >= kHealthyRunMs) next_ = kFirstDelayMs;
    int delay = next_;
    next_ = std::min(next_ * 2, kMaxDelayMs);
    return delay;
}

}  // namespace aircaster
