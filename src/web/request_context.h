#pragma once
// What a route's handler gets: the connection's thread and socket, the parameters and the
// three headers the endpoints use.
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"
#include "web/param_list.h"
#include "web/text_formatter.h"

namespace aircaster {

class StreamHub;
class WorkerThread;

struct RequestContext {
    const WorkerThread& connection;  // whose stop event the socket waits watch
    // The connection's socket. A handler that keeps the connection going after it returns
    // (a live stream handed to `streams`) moves it out.
    UniqueFd& socket;
    ParamList parameters;  // POST body parameters, then the query string's
    std::string host;      // Host header, or this computer's dotted address
    std::string userAgent;
    std::string referer;
    // The shared loop that live streams are handed to; null: they are sent on the
    // connection's own thread.
    StreamHub* streams = nullptr;
};

// Formats into a send buffer and sends the whole result with a budget of its length plus
// 20000 ms; returns the length.
size_t sendFormatted(RequestContext& context, std::string_view format,
                     std::initializer_list<FormatArg> args);

}  // namespace aircaster
