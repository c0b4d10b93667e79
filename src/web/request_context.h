#pragma once
// What a route's handler gets: the connection's thread and socket, the method, the parameters
// and the headers the endpoints use.
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"
#include "web/param_list.h"
#include "web/text_formatter.h"

namespace aircaster {

class StreamHub;
class WorkerThread;

enum class RequestMethod { Get, Post, Head, Options };

// The request headers that conditional and partial answers look at; each empty when absent.
struct ConditionalHeaders {
    std::string range;
    std::string ifRange;
    std::string ifNoneMatch;
    std::string ifModifiedSince;
};

struct RequestContext {
    const WorkerThread& connection;  // whose stop event the socket waits watch
    // The connection's socket. A handler that keeps the connection going after it returns
    // (a live stream handed to `streams`) moves it out.
    UniqueFd& socket;
    ParamList parameters;  // POST body parameters, then the query string's
    std::string host;      // Host header, or this computer's dotted address
    std::string userAgent;
    std::string referer;
    // The shared loop that live streams are handed to; null only where no live stream is
    // served (a request answered away from the web listener).
    StreamHub* streams = nullptr;
    RequestMethod method = RequestMethod::Get;
    ConditionalHeaders conditions;
    // "Icy-MetaData: 1": the client reads metadata blocks inside a live stream.
    bool wantsMetadata = false;
};

// Formats into a send buffer and sends the whole result with a budget of its length plus
// 20000 ms; returns the length.
size_t sendFormatted(RequestContext& context, std::string_view format,
                     std::initializer_list<FormatArg> args);

}  // namespace aircaster
