#include "web/web_connection.h"

#include "web/request_handler.h"

namespace aircaster {

void WebConnection::run() {
    // A live stream moves the socket on to the stream loop.
    handleRequest(*this, socket_, routes_, streams_);
}

}  // namespace aircaster
