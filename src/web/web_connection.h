#pragma once
// One accepted connection: its own thread runs one request and then closes the socket.
#include <mutex>

#include "core/worker_list.h"
#include "web/route_table.h"
#include "web/unique_socket.h"

namespace aircaster {

class StreamHub;

class WebConnection : public DetachedWorker {
public:
    // `startGate` is held by the listener while it starts the connection's thread; the
    // thread passes it before it does anything, so it never ends (and frees itself) while
    // its start is still under way.
    WebConnection(UniqueSocket socket, RouteTable routes, StreamHub* streams, std::mutex* startGate)
        : socket_(std::move(socket)), routes_(routes), streams_(streams), startGate_(startGate) {}

    // Closes the socket if it is still open, then frees the connection.
    void destroy() override;

protected:
    void run() override;
    const char* threadName() const override { return "web-connection"; }

private:
    UniqueSocket socket_;
    RouteTable routes_;
    StreamHub* streams_;
    std::mutex* startGate_;
};

}  // namespace aircaster
