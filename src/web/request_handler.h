#pragma once
// One HTTP/1.0 request on a connection: the request line, the headers, a POST body, then the
// route's handler, which writes the whole answer; no keep-alive. GET, POST and HEAD reach the
// handler (a HEAD gets the head of the GET's answer alone); OPTIONS gets the CORS preflight
// answer of its route, or of the server for "OPTIONS *".
#include <cstdint>
#include <string_view>

#include "platform/unique_fd.h"
#include "web/route_table.h"

namespace aircaster {

class WorkerThread;

// Longest POST body taken.
constexpr uint32_t kMaxPostBody = 262144;
// Bytes read and dropped after the answer, until the client closes.
constexpr size_t kDrainBytes = 23;
constexpr int kDrainBudgetMs = 5000;
// A POST body's budget is its length plus this, in ms, for the whole body.
constexpr int kBodyBudgetExtraMs = 2000;
// The request line and the headers must have come within this time, however slowly they
// trickle in; otherwise the connection closes without an answer.
constexpr int kRequestHeadLimitMs = 10000;
// After an early error answer (501, a 404 for a malformed path, 500), what the client has
// sent is read and dropped, so that its answer is not lost to a reset: at most this much, for
// at most this long.
constexpr size_t kEarlyDrainBytes = 1 << 20;
constexpr int kEarlyDrainLimitMs = 2000;

inline constexpr std::string_view kStatusOk = "HTTP/1.0 200 OK\r\n";
inline constexpr std::string_view kStatusNotFound = "HTTP/1.0 404 Not Found\r\n\r\n";
inline constexpr std::string_view kStatusNotImplemented = "HTTP/1.1 501 Not Implemented\r\n\r\n";
inline constexpr std::string_view kStatusTooLong = "HTTP/1.1 500 Content Length Too Long\r\n\r\n";

class StreamHub;

// Reads one request from `socket` and answers it. A handler that keeps the connection going
// (a live stream handed to `streams`) moves the socket out; otherwise the caller closes it
// afterwards.
void handleRequest(const WorkerThread& connection, UniqueFd& socket, RouteTable routes,
                   StreamHub* streams = nullptr);

}  // namespace aircaster
