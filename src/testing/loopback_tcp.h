#pragma once
// TCP on 127.0.0.1 as a test plays it: a port nobody listens on, and connections made to a
// port of this machine.
#include "platform/unique_fd.h"

namespace aircaster::testing {

// A TCP port of 127.0.0.1 that nothing listens on right now (the system chose it as free).
int freeLoopbackPort();

// A new TCP socket, not yet connected, made before a test lowers the descriptor limit, say;
// blocking, so that connectSocketToLoopback returns once the connection is made.
UniqueFd newTcpSocket();
// Connects `fd` (from newTcpSocket) to `port` of 127.0.0.1; false when that failed.
bool connectSocketToLoopback(int fd, int port);

// A blocking listening socket on 127.0.0.1 with a port the system chose (in `port`), for a
// stand-in server that serves one connection at a time on a thread of its own; invalid when
// none could be made.
UniqueFd listenLoopback(int& port);
// Waits for the next connection to a socket from listenLoopback: the connection, blocking, or
// invalid once stopListening was called (or accepting failed).
UniqueFd acceptConnection(int listening);
// Ends a wait in acceptConnection, now and later.
void stopListening(int listening);

// A connection to `port` of 127.0.0.1, made within `limitMs`: non-blocking, as the platform's
// connections are. Invalid when it was refused or not made in time.
UniqueFd connectLoopback(int port, int limitMs = 5000);

}  // namespace aircaster::testing
