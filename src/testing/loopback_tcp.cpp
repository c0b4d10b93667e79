#include "testing/loopback_tcp.h"

#include "platform/fd_io.h"
#include "platform/name_lookup.h"
#include "platform/tcp_socket.h"

namespace aircaster::testing {

int freeLoopbackPort() {
    UniqueFd listening = listenTcp(0, 1);
    if (!listening.valid()) return 0;
    return localPort(listening.get()).value_or(0);
}

UniqueFd connectLoopback(int port, int limitMs) {
    bool pending = false;
    static const Ipv4Address loopback = readAddressText("127.0.0.1").value_or(kNoAddress);
    UniqueFd s = startTcpConnect({loopback, static_cast<uint16_t>(port)}, pending);
    if (!s.valid()) return s;
    if (pending &&
        (waitWritable(s.get(), limitMs) != FdResult::Done || connectionError(s.get()) != 0))
        s.reset();
    return s;
}

}  // namespace aircaster::testing
