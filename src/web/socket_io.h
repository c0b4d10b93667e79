#pragma once
// Reads and writes on a connection's non-blocking socket with time budgets. Every wait also
// watches the calling thread's stop event, so a stop is seen at once.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace aircaster {

class WorkerThread;

// How a socket operation ended.
enum class IoResult {
    Done = 0,
    Stopped = 1,  // the calling thread was asked to stop
    Failed = 2,   // failed, timed out, or the peer closed
};

// A point in time after which a wait gives up; `kNoDeadline` never comes.
using Deadline = std::chrono::steady_clock::time_point;
inline constexpr Deadline kNoDeadline = Deadline::max();

// Largest piece handed to one send call.
constexpr size_t kSendPieceBytes = 1024;
// One wait for the socket to become writable or readable.
constexpr int kSocketWaitStepMs = 200;
// waitReadable: steps of 300 ms, three seconds in all.
constexpr int kReadableStepMs = 300;
constexpr int kReadableLimitMs = 3000;
// Budgets of sendText and sendStatus.
constexpr int kSendTextBudgetMs = 20000;
constexpr int kSendStatusBudgetMs = 5000;
// A line buffer: 260 characters, of which at most 259 are kept before the NUL.
constexpr size_t kLineBufferSize = 260;

// Sends every byte; the budget counts only the time spent waiting for the socket to become
// writable, over the whole call.
IoResult sendAll(const WorkerThread& thread, int socket, std::span<const uint8_t> data,
                 int budgetMs);
IoResult sendAll(const WorkerThread& thread, int socket, std::string_view data, int budgetMs);
// Sends `count` bytes of the file `fd` from `offset` on, straight from the file to the socket
// in pieces of up to kFileSendPieceBytes. The budget is per piece: a socket that takes nothing
// for that long ends the send. A file that ends early fails the send.
constexpr size_t kFileSendPieceBytes = 256 * 1024;
IoResult sendFileRange(const WorkerThread& thread, int socket, int fd, uint64_t offset,
                       uint64_t count, int budgetMs);
// Fixed texts of the endpoints (20000 ms) and status lines (5000 ms).
IoResult sendText(const WorkerThread& thread, int socket, std::string_view text);
IoResult sendStatus(const WorkerThread& thread, int socket, std::string_view text);

// Waits for the socket to become readable, at most three seconds in 300 ms steps, and never
// past `deadline`.
IoResult waitReadable(const WorkerThread& thread, int socket, Deadline deadline = kNoDeadline);
// Reads one line into `line` (NUL-terminated, at most size - 1 bytes kept, the rest of a long
// line dropped); carriage returns are dropped, the line feed ends the line. Each wait for more
// bytes is that of waitReadable; once `deadline` has passed the read fails.
IoResult readLine(const WorkerThread& thread, int socket, std::span<char> line,
                  Deadline deadline = kNoDeadline);
// Receives what is there, up to buffer.size() bytes, waiting in 200 ms steps within the budget.
IoResult recvSome(const WorkerThread& thread, int socket, std::span<uint8_t> buffer, int budgetMs,
                  size_t& received);
// Receives exactly buffer.size() bytes; each recvSome call gets the full budget, but none
// waits past `deadline`.
IoResult recvExact(const WorkerThread& thread, int socket, std::span<uint8_t> buffer, int budgetMs,
                   Deadline deadline = kNoDeadline);
// Shuts down the sending side, then reads and drops what the peer still sends: until it
// closes, `maxBytes` have come, a wait for more lasts `idleBudgetMs`, `deadline` passes, or
// stop is requested. Reading what is left keeps the kernel from answering the close with a
// reset, which would throw away an answer the peer has not read yet.
void shutdownAndDrain(const WorkerThread& thread, int socket, size_t maxBytes, int idleBudgetMs,
                      Deadline deadline = kNoDeadline);

}  // namespace aircaster
