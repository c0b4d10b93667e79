#include "web/web_connection.h"

#include "web/request_handler.h"

namespace aircaster {

void WebConnection::run() {
    handleRequest(*this, socket_.get(), routes_);
}

void WebConnection::destroy() {
    socket_.reset();
    delete this;
}

}  // namespace aircaster
