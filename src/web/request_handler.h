#pragma once
// One HTTP/1.0 request on a connection: the request line, the headers, a POST body, then the
// route's handler; no keep-alive.
#include <cstdint>
#include <string_view>

#include "web/route_table.h"

namespace aircaster {

class WorkerThread;

// Longest POST body taken.
constexpr uint32_t kMaxPostBody = 262144;
// Bytes read and dropped after the answer, until the client closes.
constexpr size_t kDrainBytes = 23;
constexpr int kDrainBudgetMs = 5000;
// A POST body's budget is its length plus this, in ms.
constexpr int kBodyBudgetExtraMs = 2000;

inline constexpr std::string_view kStatusOk = "HTTP/1.0 200 OK\r\n";
inline constexpr std::string_view kStatusNotFound = "HTTP/1.0 404 Not Found\r\n\r\n";
inline constexpr std::string_view kStatusNotImplemented = "HTTP/1.1 501 Not Implemented\r\n\r\n";
inline constexpr std::string_view kStatusTooLong = "HTTP/1.1 500 Content Length Too Long\r\n\r\n";

class StreamHub;

// Reads one request from `socket` and answers it. Returns true when a handler took the socket
// over (a live stream handed to `streams`); otherwise the caller closes it afterwards.
bool handleRequest(const WorkerThread& connection, int socket, RouteTable routes,
                   StreamHub* streams = nullptr);

}  // namespace aircaster
