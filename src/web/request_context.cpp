/*
 * Formats a whole answer in memory before sending it, so handlers need not know its length.
 */
#include "web/request_context.h"

#include "web/socket_io.h"

namespace aircaster {

namespace {

constexpr int kFormattedBudgetExtraMs = 20000;

}  // namespace

size_t sendFormatted(RequestContext& context, std::string_view format,
                     std::initializer_list<FormatArg> args) {
    std::string buffer;
    buffer.reserve(kSendBufferStart);
    size_t length = formatText(buffer, format, args);
    // The time allowed grows with the text: 1000 characters get 21000 ms.
    sendAll(context.connection, context.socket.get(), buffer,
            static_cast<int>(length) + kFormattedBudgetExtraMs);
    return length;
}

}  // namespace aircaster
