#pragma once
// poll() with a limit that survives signals, for the waits of this folder.
#include <poll.h>

namespace aircaster {

// Waits like poll(); an interrupted wait goes on with the time that is left, so a signal
// neither shortens nor lengthens it. A negative limit waits without end.
int pollFor(pollfd* fds, nfds_t count, int timeoutMs);

}  // namespace aircaster
