#include "testing/loopback_tcp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "platform/fd_io.h"
#include "platform/name_lookup.h"
#include "platform/tcp_socket.h"

namespace aircaster::testing {

int freeLoopbackPort() {
    // This socket closes on return, which gives the port back; 0 means that no port was found.
    UniqueFd listening = listenTcp(0, 1);
    if (!listening.valid()) return 0;
    return localPort(listening.get()).value_or(0);
}

UniqueFd newTcpSocket() {
    return UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
}

bool connectSocketToLoopback(int fd, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

UniqueFd listenLoopback(int& port) {
    port = 0;
    UniqueFd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // The port stays 0, so bind lets the system choose one; getsockname then overwrites the
    // address with the choice, which is read back below.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (!s.valid() || ::bind(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(s.get(), 8) != 0 ||
        ::getsockname(s.get(), reinterpret_cast<sockaddr*>(&a), &size) != 0)
        return UniqueFd();
    port = ntohs(a.sin_port);
    return s;
}

UniqueFd acceptConnection(int listening) {
    // Flags of the listening socket are not inherited on Linux, so close-on-exec is asked for
    // again.
    return UniqueFd(::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC));
}

// Shutting down instead of closing wakes a thread blocked in accept4 and keeps the descriptor
// number taken, so that thread cannot end up accepting on an unrelated descriptor that reused the
// number.
void stopListening(int listening) {
    ::shutdown(listening, SHUT_RDWR);
}

UniqueFd connectLoopback(int port, int limitMs) {
    bool pending = false;
    static const Ipv4Address loopback = readAddressText("127.0.0.1").value_or(kNoAddress);
    UniqueFd s = startTcpConnect({loopback, static_cast<uint16_t>(port)}, pending);
    if (!s.valid()) return s;
    // A pending connect turns writable when it fails as well as when it succeeds, so the socket's
    // error has to be read to tell a refusal from a connection.
    if (pending &&
        (waitWritable(s.get(), limitMs) != FdResult::Done || connectionError(s.get()) != 0))
        s.reset();
    return s;
}

}  // namespace aircaster::testing
