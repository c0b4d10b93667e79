/*
 * Carries one request from its first line to the drain after the answer: request line, path
 * checks, headers, optional body, then dispatch. A read that fails or comes too late ends it
 * silently, while a refused method, path or body size is answered at once through answerEarly.
 * Each line is read into the same buffer, so what is needed later is copied out first. The results
 * move into a RequestContext for the route's handler, which writes the answer and may take the
 * socket with it.
 */
#include "web/request_handler.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/settings.h"
#include "platform/ascii_text.h"
#include "web/answer_head.h"
#include "web/local_address.h"
#include "web/request_context.h"
#include "web/socket_io.h"
#include "web/url_coding.h"

namespace aircaster {

namespace {

bool isBlank(char c) {
    // Without the cast, bytes from 0x80 up, as in UTF-8 text, would be negative where char is
    // signed, and so count as blanks.
    return static_cast<unsigned char>(c) <= 32;
}

// The next word of `line` from `at`: the characters up to a byte <= 32, at most 259 kept.
std::string_view nextWord(std::string_view line, size_t& at) {
    while (at < line.size() && isBlank(line[at])) ++at;
    size_t start = at;
    while (at < line.size() && !isBlank(line[at])) ++at;
    return line.substr(start, at - start).substr(0, kMaxText);
}

std::string cut(std::string_view text) {
    return std::string(text.substr(0, kMaxText));
}

// The C library's decimal conversion, kept within 32 bits.
int32_t contentLength(const std::string& text) {
    // Text that does not start with a number gives 0, so no body is read. The clamp matters for
    // large values: 4294967297 would otherwise narrow to 1 and pass as a one-byte body.
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

bool headerIs(std::string_view name, const char* wanted) {
    return equalsIgnoringCase(name, wanted);
}

Deadline millisecondsFromNow(int ms) {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

// An answer given before the request has been read to its end.
void answerEarly(const WorkerThread& connection, int socket, std::string_view status) {
    sendStatus(connection, socket, status);
    shutdownAndDrain(connection, socket, kEarlyDrainBytes, kEarlyDrainLimitMs,
                     millisecondsFromNow(kEarlyDrainLimitMs));
}

}  // namespace

void handleRequest(const WorkerThread& connection, UniqueFd& owner, RouteTable routes,
                   StreamHub* streams) {
    const int socket = owner.get();
    const Deadline headDeadline = millisecondsFromNow(kRequestHeadLimitMs);
    char line[kLineBufferSize];
    if (readLine(connection, socket, line, headDeadline) != IoResult::Done) return;
    std::string_view request(line, std::strlen(line));

    size_t at = 0;
    std::string_view method = nextWord(request, at);
    std::string_view rawPath = nextWord(request, at);
    RequestMethod kind;
    if (method == "GET") {
        kind = RequestMethod::Get;
    } else if (method == "POST") {
        kind = RequestMethod::Post;
    } else if (method == "HEAD") {
        kind = RequestMethod::Head;
    } else if (method == "OPTIONS") {
        kind = RequestMethod::Options;
    } else {
        answerEarly(connection, socket, kStatusNotImplemented);
        return;
    }
    // "OPTIONS *" asks about the server as a whole.
    const bool wholeServer = kind == RequestMethod::Options && rawPath == "*";

    // The query and the decoded path are kept as copies, since rawPath points into `line`, which
    // the header loop overwrites.
    std::string query;
    size_t mark = rawPath.find('?');
    if (mark != std::string_view::npos) {
        query = cut(rawPath.substr(mark + 1));
        rawPath = rawPath.substr(0, mark);
    }
    std::string path;
    // Decoding comes before the checks, so that they see the path that is routed: "%2E%2E" is
    // found as "..", while "/echo%00/../secret" ends at the NUL and is served as "/echo".
    urlDecode(rawPath, "", path);
    cutAtNul(path);
    if (path.size() > kMaxText) path.resize(kMaxText);
    if (!wholeServer && (path.empty() || path[0] != '/' || path.find("..") != std::string::npos)) {
        answerEarly(connection, socket, kStatusNotFound);
        return;
    }

    std::string host, userAgent, referer;
    ConditionalHeaders conditions;
    bool wantsMetadata = false;
    int32_t length = 0;
    for (;;) {
        if (readLine(connection, socket, line, headDeadline) != IoResult::Done) return;
        std::string_view header(line, std::strlen(line));
        if (header.empty()) break;
        size_t colon = header.find(':');
        std::string_view name = header.substr(0, colon).substr(0, kMaxText);
        if (colon == std::string_view::npos) continue;
        size_t v = colon + 1;
        while (v < header.size() && isBlank(header[v])) ++v;
        // A repeated header replaces the earlier value, so the last Host wins, and an empty last
        // one leads to the fallback after the loop.
        std::string value = cut(header.substr(v));
        if (headerIs(name, "Content-Length")) {
            length = contentLength(value);
        } else if (headerIs(name, "Host")) {
            host = value;
        } else if (headerIs(name, "User-Agent")) {
            userAgent = value;
        } else if (headerIs(name, "Referer")) {
            referer = value;
        } else if (headerIs(name, "Range")) {
            conditions.range = value;
        } else if (headerIs(name, "If-Range")) {
            conditions.ifRange = value;
        } else if (headerIs(name, "If-None-Match")) {
            conditions.ifNoneMatch = value;
        } else if (headerIs(name, "If-Modified-Since")) {
            conditions.ifModifiedSince = value;
        } else if (headerIs(name, "Icy-MetaData")) {
            wantsMetadata = parseDecimal(value) == 1;
        }
    }
    if (host.empty()) host = formatDottedAddress();

    // A POST body is read for its parameters; one sent with HEAD or OPTIONS is read and
    // dropped, so that it does not reset the connection under the answer.
    std::string body;
    const bool readsBody = kind == RequestMethod::Post || kind == RequestMethod::Head ||
                           kind == RequestMethod::Options;
    if (readsBody && length != 0) {
        // A negative length becomes a huge unsigned one, -1 turning into 4294967295, so the one
        // comparison refuses it too, before any memory is set aside.
        uint32_t size = static_cast<uint32_t>(length);
        if (size > kMaxPostBody) {
            answerEarly(connection, socket, kStatusTooLong);
            return;
        }
        std::vector<uint8_t> bytes(size);
        // The budget also sets the deadline for the body as a whole: 8 bytes get 2008 ms, in
        // however many pieces they come.
        int budget = static_cast<int>(size) + kBodyBudgetExtraMs;
        if (recvExact(connection, socket, bytes, budget, millisecondsFromNow(budget)) !=
            IoResult::Done) {
            return;
        }
        if (kind == RequestMethod::Post) {
            body.assign(bytes.begin(), bytes.end());
            cutAtNul(body);  // the body is used as a C string
        }
    }

    {
        RequestContext context{
            connection,         owner,   {},   std::move(host),       std::move(userAgent),
            std::move(referer), streams, kind, std::move(conditions), wantsMetadata};
        // The order decides between duplicates: with src=2 in the body and src=3 in the query,
        // getParam gives the handler 3.
        parseParams(context.parameters, body);
        parseParams(context.parameters, query);
        // The path check has ensured a leading '/' here, so "/" looks up the empty name; "OPTIONS
        // *" has no such path and skips the lookup.
        const Route* route =
            wholeServer ? nullptr : findRoute(routes, std::string_view(path).substr(1));
        if (wholeServer || (route != nullptr && kind == RequestMethod::Options)) {
            answerPreflight(context);
        } else if (route != nullptr) {
            // The handler writes the whole answer, its status line included: it decides the
            // status once it has looked at the parameters.
            route->handler(context);
            // `socket` is only a copy of the descriptor's number. Once the handler has moved the
            // owner out, shutting it down here would break the stream that now uses it.
            if (!owner.valid()) return;  // the handler took the connection over
        } else {
            answerNotFound(context);
        }
    }

    // The shutdown shows the client the end of the answer; this thread then stays until the client
    // closes or a drain limit is reached.
    shutdownAndDrain(connection, socket, kDrainBytes, kDrainBudgetMs);
}

}  // namespace aircaster
