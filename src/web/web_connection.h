#pragma once
// One accepted connection: its own thread runs one request and then closes the socket.
#include "core/worker_list.h"
#include "web/route_table.h"
#include "web/unique_socket.h"

namespace aircaster {

class StreamHub;

class WebConnection : public DetachedWorker {
public:
    WebConnection(UniqueSocket socket, RouteTable routes, StreamHub* streams)
        : socket_(std::move(socket)), routes_(routes), streams_(streams) {}

    // Closes the socket if it is still open, then frees the connection.
    void destroy() override;

protected:
    void run() override;
    const char* threadName() const override { return "web-connection"; }

private:
    UniqueSocket socket_;
    RouteTable routes_;
    StreamHub* streams_;
};

}  // namespace aircaster
