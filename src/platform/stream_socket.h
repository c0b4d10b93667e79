#pragma once
// Sending and receiving on a connected stream socket (TCP or local) without waiting. No send
// raises SIGPIPE when the peer has gone: it fails instead.
#include <cstddef>

namespace aircaster {

// The outcomes of sendSome and receiveSome besides a count.
inline constexpr long kSocketFailed = -1;      // errno says why
inline constexpr long kSocketWouldBlock = -2;  // receiveSome only: nothing has arrived yet
// Sends up to `size` bytes without waiting: the count sent, 0 when the socket takes nothing
// now, kSocketFailed on an error.
long sendSome(int socket, const void* data, size_t size);
// Receives up to `size` bytes without waiting: the count (more than 0), 0 when the peer has
// closed, kSocketWouldBlock when nothing is there yet, kSocketFailed on an error.
long receiveSome(int socket, void* buffer, size_t size);
// Bytes that have arrived and wait to be received; -1 on an error.
int bytesWaiting(int socket);
// Ends the sending side: the peer reads to the end, and can still send.
void shutdownSending(int socket);
// Ends both sides: a thread waiting on the socket sees it end.
void shutdownBoth(int socket);

}  // namespace aircaster
