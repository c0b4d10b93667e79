/*
 * Polls a condition against a deadline on the steady clock; both waits share one loop and differ
 * only in what runs between checks.
 */
#include "testing/wait_until.h"

#include <thread>

namespace aircaster::testing {

long msSince(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

bool waitUntil(const std::function<bool()>& condition, int limitMs,
               const std::function<void()>& between) {
    const auto end = Clock::now() + std::chrono::milliseconds(limitMs);
    while (!condition()) {
        // With a limit of 0 a condition that fails at first is still checked twice.
        if (Clock::now() >= end) return condition();
        between();
    }
    return true;
}

bool waitUntil(const std::function<bool()>& condition, int limitMs, int pauseMs) {
    return waitUntil(condition, limitMs, [pauseMs] { pace(pauseMs); });
}

void pace(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace aircaster::testing
