#include "web/web_connection.h"

#include "web/request_handler.h"

namespace aircaster {

void WebConnection::run() {
    // A live stream's socket now belongs to the stream loop.
    if (handleRequest(*this, socket_.get(), routes_, streams_)) socket_.release();
}

}  // namespace aircaster
