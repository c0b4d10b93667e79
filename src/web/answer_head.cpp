/*
 * Builds the head of an answer as one string and sends it through the request's connection and
 * socket. The senders for ordinary answers and for preflights fill in an AnswerHead and pass
 * through the same builder, so both carry the CORS lines; the not-found answer sends a ready-made
 * status instead.
 */
#include "web/answer_head.h"

#include "web/request_context.h"
#include "web/request_handler.h"

namespace aircaster {

namespace {

std::string_view statusLine(AnswerStatus status) {
    switch (status) {
        case AnswerStatus::Ok:
            return kStatusOk;
        case AnswerStatus::NoContent:
            return "HTTP/1.0 204 No Content\r\n";
        case AnswerStatus::PartialContent:
            // The status text may hold a header line too, which puts Connection before
            // Content-Type.
            return "HTTP/1.1 206 Partial Content\r\nConnection: close\r\n";
        case AnswerStatus::NotModified:
            return "HTTP/1.1 304 Not Modified\r\nConnection: close\r\n";
        case AnswerStatus::RangeNotSatisfiable:
            return "HTTP/1.1 416 Range Not Satisfiable\r\nConnection: close\r\n";
    }
    // Reached only by a value outside the enumerators.
    return kStatusOk;
}

}  // namespace

std::string answerHeadText(const AnswerHead& head) {
    std::string text(statusLine(head.status));
    if (!head.contentType.empty()) {
        text += "Content-Type: ";
        text += head.contentType;
        text += "\r\n";
    }
    // Appended as it is: without a final CR LF, the last line would run into the first CORS line.
    text += head.headers;
    text += kCorsHeaders;
    text += "\r\n";
    return text;
}

IoResult sendAnswerHead(RequestContext& context, const AnswerHead& head) {
    return sendText(context.connection, context.socket.get(), answerHeadText(head));
}

IoResult sendOkHead(RequestContext& context, std::string_view contentType) {
    return sendAnswerHead(context, {AnswerStatus::Ok, contentType, {}});
}

bool wantsBody(const RequestContext& context) {
    return context.method != RequestMethod::Head;
}

void answerNotFound(RequestContext& context) {
    sendStatus(context.connection, context.socket.get(), kStatusNotFound);
}

void answerPreflight(RequestContext& context) {
    sendAnswerHead(context, {AnswerStatus::NoContent, {}, std::string(kPreflightHeaders)});
}

}  // namespace aircaster
