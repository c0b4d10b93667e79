/*
 * Drives one end of a socket with time limits, whether or not the descriptor blocks. Writing and
 * reading alternate between a socket call and a poll of at most 50 ms, so the overall limit is
 * looked at regularly even when nothing moves. The buffer helpers bring about a full socket
 * quickly.
 */
#include "testing/socket_pair.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <filesystem>

#include "testing/wait_until.h"

namespace aircaster::testing {

SocketPair::SocketPair() {
    int fds[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) == 0) {
        a.reset(fds[0]);
        b.reset(fds[1]);
    }
}

bool writeAll(int fd, std::string_view text, int limitMs) {
    const auto start = Clock::now();
    size_t done = 0;
    while (done < text.size()) {
        // MSG_NOSIGNAL turns a vanished peer into an EPIPE error, which returns false below;
        // otherwise SIGPIPE could end the test process.
        ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        // Looked at only after a send that moved nothing, so steady progress is not cut off by the
        // limit.
        if (msSince(start) > limitMs) return false;
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, 50);
    }
    return true;
}

std::string readSome(int fd, size_t count, int limitMs) {
    std::string out;
    const auto start = Clock::now();
    char buffer[4096];
    while (out.size() < count && msSince(start) < limitMs) {
        pollfd p{fd, POLLIN, 0};
        // Covers both a quiet 50 ms and an interrupted poll; the loop condition then decides
        // whether time is left.
        if (poll(&p, 1, 50) <= 0) continue;
        // Never asks for more than is still missing, so later bytes stay in the socket: with count
        // 5000 and 4096 read, the next call takes at most 904.
        ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, count - out.size()), MSG_DONTWAIT);
        if (n > 0) {
            out.append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            // A closed peer or a real error ends the read, and what came before it is still
            // returned.
            break;
        }
    }
    return out;
}

std::string readToEnd(int fd, int limitMs) {
    // npos is the largest size_t, so the count is out of reach and only the peer's end, an error
    // or the limit stops the read.
    return readSome(fd, std::string::npos, limitMs);
}

void setSendBuffer(int fd, int bytes) {
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

void setReceiveBuffer(int fd, int bytes) {
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

void fillSendBuffer(int fd) {
    // Shrinking first means few sends fill it; the kernel may round the size up, so the loop sends
    // until refused instead of counting bytes.
    setSendBuffer(fd, 4096);
    char junk[4096] = {};
    // MSG_DONTWAIT makes the last send fail instead of hanging when the descriptor is a blocking
    // one.
    while (::send(fd, junk, sizeof junk, MSG_DONTWAIT | MSG_NOSIGNAL) > 0) {
    }
}

void shutDownSending(int fd) {
    ::shutdown(fd, SHUT_WR);
}

std::optional<uint32_t> peerUserId(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return std::nullopt;
    return peer.uid;
}

int openDescriptorCount() {
    int n = 0;
    // The iterator's own open folder is among the entries, so the result suits comparing two
    // calls.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

}  // namespace aircaster::testing
