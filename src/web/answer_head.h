#pragma once
// The head of a route's answer: the status line, the content type, the route's own header
// lines, and the lines that let pages of other origins read the answer (CORS). A 206, 304 or
// 416 says HTTP/1.1 and "Connection: close"; everything else keeps the HTTP/1.0 status line.
// A HEAD request gets the head alone: each route sends its head, then its body only when
// `wantsBody` says so.
#include <string>
#include <string_view>

#include "web/socket_io.h"

namespace aircaster {

struct RequestContext;

enum class AnswerStatus { Ok, NoContent, PartialContent, NotModified, RangeNotSatisfiable };

inline constexpr std::string_view kCorsHeaders =
    "Access-Control-Allow-Origin: *\r\n"
    "Access-Control-Expose-Headers: Content-Length, Content-Range, Accept-Ranges, icy-br, "
    "icy-metaint, icy-name\r\n";
// The preflight answer's own lines (after the CORS lines above).
inline constexpr std::string_view kPreflightHeaders =
    "Access-Control-Allow-Methods: GET, HEAD, POST, OPTIONS\r\n"
    "Access-Control-Allow-Headers: Range, If-Range, If-None-Match, If-Modified-Since, "
    "Icy-MetaData\r\n"
    "Access-Control-Max-Age: 86400\r\n"
    "Allow: GET, HEAD, POST, OPTIONS\r\n"
    "Content-Length: 0\r\n";

struct AnswerHead {
    AnswerStatus status = AnswerStatus::Ok;
    std::string_view contentType;  // empty: no Content-Type line
    std::string headers;           // further lines, each ending with CR LF
};

// The head as text: status line, "Connection: close" where it applies, Content-Type, the
// headers, the CORS lines and the blank line.
std::string answerHeadText(const AnswerHead& head);

// Sends the head in one piece (20000 ms budget).
IoResult sendAnswerHead(RequestContext& context, const AnswerHead& head);
// The same for the common case: 200 with a content type.
IoResult sendOkHead(RequestContext& context, std::string_view contentType);

// Whether the answer's body goes out: not for a HEAD request.
bool wantsBody(const RequestContext& context);

// The request handler's answer for a path that names nothing; a route whose parameters name
// nothing (a recording that does not exist) answers with it too.
void answerNotFound(RequestContext& context);
// The answer to an OPTIONS request for a route or for "*".
void answerPreflight(RequestContext& context);

}  // namespace aircaster
