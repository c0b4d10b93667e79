#pragma once
// Seeing from another thread that a thread has gone to sleep in a wait, so a test can set
// what wakes it only once it really waits (not sooner, which would test no wake at all); and
// the child processes of this process, zombies included.
#include <string>
#include <vector>

namespace aircaster::testing {

// The kernel's id of the calling thread.
int currentThreadId();

// The nice value the kernel gives the calling thread, and the process's own (its first
// thread's), so a test can compare what a priority did.
int currentThreadNiceValue();
int processNiceValue();

// Starts a thread, left to run until the process ends, that blocks no signal: as a thread
// started before the control signals were blocked, it is one the kernel may give a signal
// sent to the process. It wakes every 100 ms, since a thread sanitizer hands a signal to its
// handler only as the thread comes back from a call, never while it sleeps in one. False
// when it could not be started.
bool startThreadTakingSignals();

// Sends `signal` to this whole process (not to the calling thread): the kernel gives it to a
// thread that does not block it.
void signalThisProcess(int signal);

// True once thread `tid` of this process sleeps (in its wait), within `limitMs`.
bool waitUntilSleeping(int tid, int limitMs = 10000);

// The processes whose parent is this process (any of its threads), zombies included.
std::vector<int> childProcesses();

// Sends `signal` to process `pid`; false when it could not be sent.
bool signalProcess(int pid, int signal);

// Whether process `pid` is still there (running, or a zombie not yet reaped).
bool processExists(int pid);

// The command line of process `pid`, its arguments joined by spaces; empty when it is gone
// (or a zombie).
std::string commandLineOf(int pid);

}  // namespace aircaster::testing
