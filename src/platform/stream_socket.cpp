/*
 * Sends and receives pass MSG_DONTWAIT on each call, so the descriptor's own blocking mode does
 * not matter, and errno becomes one of the header's few outcomes.
 */
#include "platform/stream_socket.h"

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>

namespace aircaster {

namespace {

bool wouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

}  // namespace

long sendSome(int socket, const void* data, size_t size) {
    for (;;) {
        ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0) return static_cast<long>(sent);
        // A signal arrived before any byte was taken, so trying again repeats nothing.
        if (errno == EINTR) continue;
        return wouldBlock(errno) ? 0 : kSocketFailed;
    }
}

long receiveSome(int socket, void* buffer, size_t size) {
    for (;;) {
        ssize_t got = ::recv(socket, buffer, size, MSG_DONTWAIT);
        if (got >= 0) return static_cast<long>(got);
        if (errno == EINTR) continue;
        // Unlike in sendSome, 0 is already used here for the peer's end, so an empty socket needs
        // its own value.
        return wouldBlock(errno) ? kSocketWouldBlock : kSocketFailed;
    }
}

int bytesWaiting(int socket) {
    int count = 0;
    if (ioctl(socket, FIONREAD, &count) != 0) return -1;
    return count;
}

void shutdownSending(int socket) {
    ::shutdown(socket, SHUT_WR);
}

void shutdownBoth(int socket) {
    ::shutdown(socket, SHUT_RDWR);
}

}  // namespace aircaster
