#pragma once
// TCP over IPv4: listening on a port, accepting, connecting, and the port a socket is bound to.
// Every descriptor made here is non-blocking and close-on-exec; platform/stream_socket.h sends
// and receives on it.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/name_lookup.h"
#include "platform/unique_fd.h"

namespace aircaster {

// An address (its four bytes in network order, as name_lookup.h gives it) and a port (in the
// host's byte order).
struct Ipv4Endpoint {
    Ipv4Address address = kNoAddress;
    uint16_t port = 0;
};

// Listens on `port` of every local IPv4 address. The port is reused while old connections of
// it are in TIME_WAIT, never while another socket listens on it. Invalid with errno set when
// the socket cannot be made, bound or put to listening.
UniqueFd listenTcp(uint16_t port, int backlog);

// Why accepting gave no connection.
enum class AcceptFailure {
    None,
    NoneWaiting,  // no connection is queued now
    Passing,      // concerned only the connection that was about to be taken
    Exhausted,    // out of descriptors or memory: the queued connections wait meanwhile
    Broken,       // the listening socket itself failed
};
// Takes one queued connection; invalid with the reason in `failure` when none was taken.
UniqueFd acceptTcp(int listening, AcceptFailure& failure);

// Starts connecting a new socket (with Nagle's delay off) to `endpoint`. Invalid when that
// failed at once; otherwise `pending` tells whether the connection is still being made, in
// which case the socket becomes writable once it is done and connectionError says how it went.
UniqueFd startTcpConnect(const Ipv4Endpoint& endpoint, bool& pending);
// 0 when the connection of a socket that became writable was made, else the error number.
int connectionError(int socket);

// The port a connected or listening IPv4 socket is bound to; nothing for another socket.
std::optional<uint16_t> localPort(int socket);

}  // namespace aircaster
