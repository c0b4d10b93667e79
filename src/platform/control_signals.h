#pragma once
// The signals by which a supervisor, a session or a terminal controls the process: SIGTERM
// and SIGINT ask it to end, SIGHUP to restart (the service) or to end (the desktop). They are
// taken from a descriptor, never by a handler, so every thread must block them; a thread that
// does not is where the kernel delivers them, and their default action ends the process.
#include "platform/unique_fd.h"

namespace aircaster {

// Blocks the control signals in the calling thread. Called first in main, before any thread
// exists, so that every thread started later (ours, a library's) inherits the mask; a signal
// that comes meanwhile waits, pending, until a reader takes it.
bool blockControlSignals();

// Lets them act again in the calling thread (their default action ends the process), for a
// start that takes no signals.
void unblockControlSignals();

// A descriptor from which the calling thread reads the control signals (signalfd_siginfo
// records), with `flags` (SFD_NONBLOCK...; close-on-exec always); blocks them first, so one
// that is already pending is read at once. Invalid when it cannot be made.
UniqueFd openControlSignals(int flags = 0);

}  // namespace aircaster
