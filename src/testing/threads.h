#pragma once
// Seeing from another thread that a thread has gone to sleep in a wait, so a test can set
// what wakes it only once it really waits (not sooner, which would test no wake at all).
namespace aircaster::testing {

// The kernel's id of the calling thread.
int currentThreadId();

// True once thread `tid` of this process sleeps (in its wait), within `limitMs`.
bool waitUntilSleeping(int tid, int limitMs = 10000);

}  // namespace aircaster::testing
