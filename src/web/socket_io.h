#pragma once
// Reads and writes on a connection's non-blocking socket with time budgets. Every wait also
// watches the calling thread's stop event, so a stop is seen at once.
// Results: 0 done, 1 stop requested, 2 failed, timed out or connection closed.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace aircaster {

class WorkerThread;

constexpr int kIoDone = 0;
constexpr int kIoStopped = 1;
constexpr int kIoFailed = 2;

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
int sendAll(const WorkerThread& thread, int socket, std::span<const uint8_t> data, int budgetMs);
int sendAll(const WorkerThread& thread, int socket, std::string_view data, int budgetMs);
// Fixed texts of the endpoints (20000 ms) and status lines (5000 ms).
int sendText(const WorkerThread& thread, int socket, std::string_view text);
int sendStatus(const WorkerThread& thread, int socket, std::string_view text);

// Waits for the socket to become readable, at most three seconds in 300 ms steps.
int waitReadable(const WorkerThread& thread, int socket);
// Reads one line into `line` (NUL-terminated, at most size - 1 bytes kept, the rest of a long
// line dropped); carriage returns are dropped, the line feed ends the line.
int readLine(const WorkerThread& thread, int socket, std::span<char> line);
// Receives what is there, up to buffer.size() bytes, waiting in 200 ms steps within the budget.
int recvSome(const WorkerThread& thread, int socket, std::span<uint8_t> buffer, int budgetMs,
             size_t& received);
// Receives exactly buffer.size() bytes; each recvSome call gets the full budget.
int recvExact(const WorkerThread& thread, int socket, std::span<uint8_t> buffer, int budgetMs);

}  // namespace aircaster
