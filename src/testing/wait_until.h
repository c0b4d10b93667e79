#pragma once
// Waiting for a condition instead of sleeping a fixed time: a test checks what it waits for
// until it holds or a generous limit passed, so it is quick on a fast machine and still
// right on a slow, loaded or sanitized one.
#include <chrono>
#include <functional>

namespace aircaster::testing {

using Clock = std::chrono::steady_clock;

// Milliseconds since a moment of the test.
long msSince(Clock::time_point start);

// Checks `condition` until it holds or `limitMs` passed, pausing `pauseMs` between checks;
// whether it held. The condition is checked once more at the limit.
bool waitUntil(const std::function<bool()>& condition, int limitMs = 5000, int pauseMs = 5);

// The same, running `between` instead of a pause (a window test turns its event loop there).
bool waitUntil(const std::function<bool()>& condition, int limitMs,
               const std::function<void()>& between);

// Sleeps `ms`: only for pacing what a test plays (a fake peer's writes, a capture's buffers),
// never in place of a wait for what the test then checks.
void pace(int ms);

}  // namespace aircaster::testing
