#include "web/tcp_listener.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "core/activity_log.h"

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

// accept errors that say the process or the system has run out of descriptors or memory:
// they pass as connections end, and the waiting connections stay queued meanwhile.
bool exhaustionAcceptError(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

}  // namespace

void TcpListener::setListenObserver(std::function<void(const ListenReport&)> observer) {
    std::lock_guard<std::mutex> guard(observerLock_);
    observer_ = std::move(observer);
}

void TcpListener::report(const ListenReport& outcome, bool first) {
    bool changed = outcome.listening != lastReport_.listening ||
                   outcome.error != lastReport_.error || outcome.port != lastReport_.port;
    lastReport_ = outcome;
    if (!first && !changed) return;
    std::lock_guard<std::mutex> guard(observerLock_);
    if (observer_) observer_(outcome);
}

UniqueFd TcpListener::openListeningSocket() const {
    UniqueFd listenSocket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listenSocket.valid()) return listenSocket;
    // Linux refuses to bind a port that still has connections in TIME_WAIT unless asked; it
    // still refuses a port another socket listens on.
    int on = 1;
    setsockopt(listenSocket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port());
    if (::bind(listenSocket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenSocket.get(), kBacklog) != 0) {
        int error = errno;
        listenSocket.reset();
        errno = error;
    }
    return listenSocket;
}

void TcpListener::run() {
    bool first = true;
    while (!shouldStop()) {
        UniqueFd listenSocket = openListeningSocket();
        report({port(), listenSocket.valid(), listenSocket.valid() ? 0 : errno}, first);
        first = false;
        if (listenSocket.valid()) {
            listening_.store(true, std::memory_order_release);
            acceptLoop(listenSocket.get());
            listening_.store(false, std::memory_order_release);
        }
        listenSocket.reset();
        if (shouldStop()) break;
        if (waitForObjectOrStop(stopEvent(), kRetryWaitMs) != WaitResult::TimedOut) break;
    }
}

void TcpListener::acceptLoop(int listenSocket) {
    // One log line for each stretch without descriptors; it ends once every waiting
    // connection has been taken.
    bool exhausted = false;
    while (!shouldStop()) {
        WaitResult r = waitForObjectOrStop(listenSocket, POLLIN, kAcceptWaitMs);
        if (r == WaitResult::TimedOut) {
            exhausted = false;
            continue;
        }
        if (r != WaitResult::Ready) return;
        int fd = ::accept4(listenSocket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            UniqueFd accepted(fd);
            onAccept(accepted);
            continue;
        }
        int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK) exhausted = false;
        if (transientAcceptError(error)) continue;
        if (!exhaustionAcceptError(error)) return;
        if (!exhausted) {
            logMessage("Web server out of descriptors: new connections wait", true);
            exhausted = true;
        }
        if (waitForObjectOrStop(stopEvent(), kOutOfDescriptorsPauseMs) != WaitResult::TimedOut)
            return;
    }
}

}  // namespace aircaster
