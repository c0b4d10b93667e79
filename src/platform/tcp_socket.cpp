/*
 * Wraps the IPv4 stream socket calls. Descriptors are held in UniqueFd, and a failed listen or
 * connect is told by an invalid one with errno left for the caller, while acceptTcp sorts errno
 * into an AcceptFailure. A connection that is not made at once is finished by the caller, who
 * waits until the socket is writable and then asks connectionError.
 */
#include "platform/tcp_socket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>

namespace aircaster {

namespace {

// The address is already in network order and is copied as it stands; only the port is converted,
// so 8080 (0x1F90) is stored as the bytes 1F 90.
sockaddr_in socketAddress(Ipv4Address address, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = address;
    a.sin_port = htons(port);
    return a;
}

AcceptFailure acceptFailure(int error) {
    switch (error) {
        // On Linux EWOULDBLOCK equals EAGAIN, and a switch may not hold the same value twice,
        // hence the condition.
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
            return AcceptFailure::NoneWaiting;
        // Linux reports network errors already pending on the new connection through accept, so
        // these say nothing about the listening socket.
        case EINTR:
        case ECONNABORTED:
        case EPROTO:
        case ENETDOWN:
        case ENOPROTOOPT:
        case EHOSTDOWN:
        case ENONET:
        case EHOSTUNREACH:
        case EOPNOTSUPP:
        case ENETUNREACH:
            return AcceptFailure::Passing;
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
            return AcceptFailure::Exhausted;
        default:
            return AcceptFailure::Broken;
    }
}

}  // namespace

UniqueFd listenTcp(uint16_t port, int backlog) {
    UniqueFd listening(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listening.valid()) return listening;
    // Linux refuses to bind a port that still has connections in TIME_WAIT unless asked; it
    // still refuses a port another socket listens on.
    int on = 1;
    setsockopt(listening.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = socketAddress(htonl(INADDR_ANY), port);
    if (::bind(listening.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listening.get(), backlog) != 0) {
        // Closing the descriptor may change errno, so the reason from bind or listen is kept
        // across it.
        int error = errno;
        listening.reset();
        errno = error;
    }
    return listening;
}

UniqueFd acceptTcp(int listening, AcceptFailure& failure) {
    // On Linux an accepted socket does not inherit non-blocking mode from the listening one, so it
    // is asked for again.
    int fd = ::accept4(listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    failure = fd >= 0 ? AcceptFailure::None : acceptFailure(errno);
    return UniqueFd(fd);
}

UniqueFd startTcpConnect(const Ipv4Endpoint& endpoint, bool& pending) {
    pending = false;
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return fd;
    const int one = 1;
    setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address = socketAddress(endpoint.address, endpoint.port);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return fd;
    // A connect interrupted by a signal carries on in the background, so EINTR is treated like
    // EINPROGRESS.
    if (errno != EINPROGRESS && errno != EINTR) {
        int error = errno;
        fd.reset();
        errno = error;
        return fd;
    }
    pending = true;
    return fd;
}

// Reading SO_ERROR also clears it: asked again about the same failure, the socket would answer 0.
int connectionError(int socket) {
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
    return error;
}

std::optional<uint16_t> localPort(int socket) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        address.ss_family != AF_INET) {
        return std::nullopt;
    }
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
}

}  // namespace aircaster
