#include "web/tcp_listener.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "core/service_notice.h"

namespace aircaster {

namespace {

// accept errors that concern only the one connection that was about to be taken.
bool transientAcceptError(int error) {
    switch (error) {
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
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
            return true;
        default:
            return false;
    }
}

}  // namespace

void TcpListener::run() {
    while (!shouldStop()) {
        UniqueFd listenSocket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (listenSocket.valid()) {
            // Linux refuses to bind a port that still has connections in TIME_WAIT unless
            // asked; it still refuses a port another socket listens on.
            int on = 1;
            setsockopt(listenSocket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_ANY);
            address.sin_port = htons(port());
            if (::bind(listenSocket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) ==
                    0 &&
                ::listen(listenSocket.get(), kBacklog) == 0) {
                listening_.store(true, std::memory_order_release);
                // Only now is the port really served: a person watching the service sees it.
                serviceNotice("listening on port %d", static_cast<int>(port()));
                acceptLoop(listenSocket.get());
                listening_.store(false, std::memory_order_release);
            }
        }
        listenSocket.reset();
        if (shouldStop()) break;
        if (waitForObjectOrStop(stopEvent(), kRetryWaitMs) != WaitResult::TimedOut) break;
    }
}

void TcpListener::acceptLoop(int listenSocket) {
    while (!shouldStop()) {
        WaitResult r = waitForObjectOrStop(listenSocket, POLLIN, kAcceptWaitMs);
        if (r == WaitResult::TimedOut) continue;
        if (r != WaitResult::Ready) return;
        int fd = ::accept4(listenSocket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (transientAcceptError(errno)) continue;
            return;
        }
        UniqueFd accepted(fd);
        onAccept(accepted);
    }
}

}  // namespace aircaster
