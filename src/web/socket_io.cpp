#include "web/socket_io.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "core/worker_thread.h"

namespace aircaster {

namespace {

// 0 ready, 1 stop requested, 2 failed, 3 time ran out.
constexpr int kWaitTimedOut = 3;

int waitSocket(const WorkerThread& thread, int socket, short events, int timeoutMs) {
    WaitResult r = thread.waitForObjectOrStop(socket, events, timeoutMs);
    if (r == WaitResult::Ready) return kIoDone;
    if (r == WaitResult::TimedOut) return kWaitTimedOut;
    return thread.shouldStop() ? kIoStopped : kIoFailed;
}

// Bytes waiting to be read; -1 on error.
int availableBytes(int socket) {
    int count = 0;
    if (ioctl(socket, FIONREAD, &count) != 0) return -1;
    return count;
}

}  // namespace

int sendAll(const WorkerThread& thread, int socket, std::span<const uint8_t> data, int budgetMs) {
    size_t done = 0;
    while (done < data.size()) {
        if (thread.shouldStop()) return kIoStopped;
        size_t remaining = data.size() - done;
        size_t piece = std::min(kSendPieceBytes, remaining);
        ssize_t sent = ::send(socket, data.data() + done, piece, MSG_NOSIGNAL | MSG_DONTWAIT);
        bool wait = false;
        if (sent < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return kIoFailed;
            wait = true;
        } else {
            if (static_cast<size_t>(sent) >= remaining) return kIoDone;
            done += static_cast<size_t>(sent);
            wait = static_cast<size_t>(sent) < kSendPieceBytes;
        }
        if (!wait) continue;
        int r = waitSocket(thread, socket, POLLOUT, kSocketWaitStepMs);
        if (r == kIoStopped) return kIoStopped;
        if (r == kIoFailed) return kIoFailed;
        if (r == kWaitTimedOut) {
            budgetMs -= kSocketWaitStepMs;
            if (budgetMs <= 0) return kIoFailed;
        }
    }
    return kIoDone;
}

int sendAll(const WorkerThread& thread, int socket, std::string_view data, int budgetMs) {
    return sendAll(
        thread, socket,
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()), data.size()),
        budgetMs);
}

int sendText(const WorkerThread& thread, int socket, std::string_view text) {
    return sendAll(thread, socket, text, kSendTextBudgetMs);
}

int sendStatus(const WorkerThread& thread, int socket, std::string_view text) {
    return sendAll(thread, socket, text, kSendStatusBudgetMs);
}

int waitReadable(const WorkerThread& thread, int socket) {
    if (thread.shouldStop()) return kIoStopped;
    for (int waited = 0; waited < kReadableLimitMs; waited += kReadableStepMs) {
        int r = waitSocket(thread, socket, POLLIN, kReadableStepMs);
        if (r != kWaitTimedOut) return r;
        if (thread.shouldStop()) return kIoStopped;
    }
    return kIoFailed;
}

int readLine(const WorkerThread& thread, int socket, std::span<char> line) {
    if (line.empty()) return kIoFailed;
    size_t stored = 0;
    line[0] = '\0';
    for (;;) {
        int r = waitReadable(thread, socket);
        if (r != kIoDone) return r;
        int available = availableBytes(socket);
        if (available <= 0) return kIoFailed;  // readable with nothing to read: the peer closed
        for (int i = 0; i < available; ++i) {
            char byte = 0;
            ssize_t got = ::recv(socket, &byte, 1, MSG_DONTWAIT);
            if (got < 0 && errno == EINTR) {
                --i;
                continue;
            }
            if (got != 1) return kIoFailed;
            if (byte == '\n') return kIoDone;
            if (byte == '\r') continue;
            if (stored + 1 < line.size()) {
                line[stored++] = byte;
                line[stored] = '\0';
            }
        }
    }
}

int recvSome(const WorkerThread& thread, int socket, std::span<uint8_t> buffer, int budgetMs,
             size_t& received) {
    received = 0;
    if (socket < 0) return kIoFailed;
    if (buffer.empty()) return kIoDone;
    for (;;) {
        int r = waitSocket(thread, socket, POLLIN, kSocketWaitStepMs);
        if (r == kIoDone) {
            int available = availableBytes(socket);
            if (available <= 0) return kIoFailed;
            size_t want = std::min(buffer.size(), static_cast<size_t>(available));
            ssize_t got;
            do {
                got = ::recv(socket, buffer.data(), want, MSG_DONTWAIT);
            } while (got < 0 && errno == EINTR);
            if (got <= 0) return kIoFailed;
            received = static_cast<size_t>(got);
            return kIoDone;
        }
        if (r != kWaitTimedOut) return r;
        if (thread.shouldStop()) return kIoStopped;
        budgetMs -= kSocketWaitStepMs;
        if (budgetMs <= 0) return kIoFailed;
    }
}

int recvExact(const WorkerThread& thread, int socket, std::span<uint8_t> buffer, int budgetMs) {
    size_t done = 0;
    while (done < buffer.size()) {
        size_t got = 0;
        int r = recvSome(thread, socket, buffer.subspan(done), budgetMs, got);
        if (r != kIoDone) return r;
        done += got;
    }
    return kIoDone;
}

}  // namespace aircaster
