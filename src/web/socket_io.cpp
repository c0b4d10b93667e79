/*
 * Moves bytes over a connection's socket in short waits, so that a budget, a deadline or a stop
 * request can end a call. The text and status senders go through sendAll, readLine waits through
 * waitReadable, and recvExact and shutdownAndDrain loop over recvSome. Nothing is kept here
 * between calls: bytes not yet read stay in the socket, so recvExact can take a body right after
 * readLine has taken the lines before it.
 */
#include "web/socket_io.h"

#include <algorithm>
#include <cstdint>

#include "core/worker_thread.h"
#include "platform/fd_io.h"
#include "platform/regular_file.h"
#include "platform/stream_socket.h"

namespace aircaster {

namespace {

// One wait of the socket: ready, stop requested, failed, or the time ran out.
enum class SocketWait { Ready, Stopped, Failed, TimedOut };

SocketWait waitSocket(const WorkerThread& thread, int socket, short events, int timeoutMs) {
    WaitResult r = thread.waitForObjectOrStop(socket, events, timeoutMs);
    if (r == WaitResult::Ready) return SocketWait::Ready;
    if (r == WaitResult::TimedOut) return SocketWait::TimedOut;
    // A wait that ended neither ready nor timed out was a stop or an error; the thread's stop flag
    // tells which.
    return thread.shouldStop() ? SocketWait::Stopped : SocketWait::Failed;
}

// Ready and TimedOut would come out as Failed too, so callers must handle those two first.
IoResult failure(SocketWait wait) {
    return wait == SocketWait::Stopped ? IoResult::Stopped : IoResult::Failed;
}

// Whole milliseconds left until `deadline`; 0 once it has passed.
int millisecondsLeft(Deadline deadline) {
    // Without a deadline the result is the largest int, so the callers' std::min picks their own
    // step or budget.
    if (deadline == kNoDeadline) return INT32_MAX;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The cast drops fractions: with 0.9 ms left this gives 0, which callers take as passed. The
    // clamp keeps a far deadline from overflowing the int.
    return static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT32_MAX));
}

}  // namespace

IoResult sendAll(const WorkerThread& thread, int socket, std::span<const uint8_t> data,
                 int budgetMs) {
    // Asked before writing, so a stop that is already pending is reported even when there is
    // nothing to send.
    if (thread.shouldStop()) return IoResult::Stopped;
    const FdResult r = writeAll(socket, data,
                                {.stop = &thread.stopEvent(),
                                 .limitMs = budgetMs,
                                 .socket = true,
                                 .pieceBytes = kSendPieceBytes,
                                 .idleStepMs = kSocketWaitStepMs});
    if (r == FdResult::Done) return IoResult::Done;
    return r == FdResult::Stopped ? IoResult::Stopped : IoResult::Failed;
}

IoResult sendAll(const WorkerThread& thread, int socket, std::string_view data, int budgetMs) {
    return sendAll(
        thread, socket,
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()), data.size()),
        budgetMs);
}

IoResult sendFileRange(const WorkerThread& thread, int socket, int fd, uint64_t offset,
                       uint64_t count, int budgetMs) {
    uint64_t left = count;
    int waited = 0;
    while (left > 0) {
        if (thread.shouldStop()) return IoResult::Stopped;
        size_t piece = static_cast<size_t>(std::min<uint64_t>(left, kFileSendPieceBytes));
        bool full = false;
        long sent = sendFileToSocket(socket, fd, offset, piece, full);
        if (sent < 0) return IoResult::Failed;
        if (sent > 0) {
            left -= static_cast<uint64_t>(sent);
            // Progress of even one byte clears the count, so a slow peer may take far longer than
            // the budget in all.
            waited = 0;
            continue;
        }
        SocketWait r = waitSocket(thread, socket, kFdWritable, kSocketWaitStepMs);
        if (r == SocketWait::Stopped || r == SocketWait::Failed) return failure(r);
        if (r == SocketWait::TimedOut) {
            waited += kSocketWaitStepMs;
            // Time is counted in whole steps: a budget of 500 fails after the third timeout, at
            // 600 ms.
            if (waited >= budgetMs) return IoResult::Failed;
        }
    }
    return IoResult::Done;
}

IoResult sendText(const WorkerThread& thread, int socket, std::string_view text) {
    return sendAll(thread, socket, text, kSendTextBudgetMs);
}

IoResult sendStatus(const WorkerThread& thread, int socket, std::string_view text) {
    return sendAll(thread, socket, text, kSendStatusBudgetMs);
}

IoResult waitReadable(const WorkerThread& thread, int socket, Deadline deadline) {
    if (thread.shouldStop()) return IoResult::Stopped;
    for (int waited = 0; waited < kReadableLimitMs; waited += kReadableStepMs) {
        // The last step shrinks to fit the deadline: with 700 ms left the waits are about 300, 300
        // and 100 ms, and the next pass finds nothing left and fails.
        int step = std::min(kReadableStepMs, millisecondsLeft(deadline));
        if (step <= 0) return IoResult::Failed;
        SocketWait r = waitSocket(thread, socket, kFdReadable, step);
        if (r == SocketWait::Ready) return IoResult::Done;
        if (r != SocketWait::TimedOut) return failure(r);
        if (thread.shouldStop()) return IoResult::Stopped;
    }
    return IoResult::Failed;
}

IoResult readLine(const WorkerThread& thread, int socket, std::span<char> line, Deadline deadline) {
    // Even an empty line needs room for its NUL.
    if (line.empty()) return IoResult::Failed;
    size_t stored = 0;
    line[0] = '\0';
    for (;;) {
        IoResult r = waitReadable(thread, socket, deadline);
        if (r != IoResult::Done) return r;
        int available = bytesWaiting(socket);
        if (available <= 0) return IoResult::Failed;  // readable with nothing to read: closed
        // Bytes are taken singly so that reading ends exactly at the line feed and what follows it
        // stays in the socket for the next read.
        for (int i = 0; i < available; ++i) {
            char byte = 0;
            if (receiveSome(socket, &byte, 1) != 1) return IoResult::Failed;
            if (byte == '\n') return IoResult::Done;
            if (byte == '\r') continue;
            // One place is held back for the NUL: in a buffer of 260, the 259th character goes to
            // index 258 and the NUL to 259. Further bytes are still read, but dropped, until the
            // line feed.
            if (stored + 1 < line.size()) {
                line[stored++] = byte;
                // Ending the text after each byte leaves a valid string in the buffer when a later
                // wait fails.
                line[stored] = '\0';
            }
        }
    }
}

IoResult recvSome(const WorkerThread& thread, int socket, std::span<uint8_t> buffer, int budgetMs,
                  size_t& received) {
    received = 0;
    if (socket < 0) return IoResult::Failed;
    // An empty buffer is done without waiting, but a negative socket has already failed above.
    if (buffer.empty()) return IoResult::Done;
    for (;;) {
        SocketWait r = waitSocket(thread, socket, kFdReadable, kSocketWaitStepMs);
        if (r == SocketWait::Ready) {
            int available = bytesWaiting(socket);
            if (available <= 0) return IoResult::Failed;
            size_t want = std::min(buffer.size(), static_cast<size_t>(available));
            long got = receiveSome(socket, buffer.data(), want);
            if (got <= 0) return IoResult::Failed;
            received = static_cast<size_t>(got);
            return IoResult::Done;
        }
        if (r != SocketWait::TimedOut) return failure(r);
        if (thread.shouldStop()) return IoResult::Stopped;
        // Only waits that ran out are charged: a budget of 400 allows two of 200 ms.
        budgetMs -= kSocketWaitStepMs;
        if (budgetMs <= 0) return IoResult::Failed;
    }
}

IoResult recvExact(const WorkerThread& thread, int socket, std::span<uint8_t> buffer, int budgetMs,
                   Deadline deadline) {
    size_t done = 0;
    while (done < buffer.size()) {
        int budget = std::min(budgetMs, millisecondsLeft(deadline));
        if (budget <= 0) return IoResult::Failed;
        size_t got = 0;
        IoResult r = recvSome(thread, socket, buffer.subspan(done), budget, got);
        if (r != IoResult::Done) return r;
        // The buffer passed is not empty, so Done means at least one byte came and the loop moves
        // on.
        done += got;
    }
    return IoResult::Done;
}

void shutdownAndDrain(const WorkerThread& thread, int socket, size_t maxBytes, int idleBudgetMs,
                      Deadline deadline) {
    constexpr size_t kDrainPieceBytes = 4096;
    // This must come first: the peer then sees the end of the answer and can close, which ends the
    // loop below early.
    shutdownSending(socket);
    uint8_t piece[kDrainPieceBytes];
    size_t dropped = 0;
    while (dropped < maxBytes) {
        int budget = std::min(idleBudgetMs, millisecondsLeft(deadline));
        if (budget <= 0) return;
        size_t got = 0;
        // Capping the piece keeps the total within the limit: with maxBytes 10000 and full reads,
        // the pieces are 4096, 4096 and 1808.
        std::span<uint8_t> buffer(piece, std::min(sizeof piece, maxBytes - dropped));
        if (recvSome(thread, socket, buffer, budget, got) != IoResult::Done) return;
        dropped += got;
    }
}

}  // namespace aircaster
