#pragma once
// One accepted connection: its own thread runs one request and then closes the socket.
#include "core/worker_list.h"
#include "platform/unique_fd.h"
#include "web/route_table.h"

namespace aircaster {

class StreamHub;

class WebConnection : public DetachedWorker {
public:
    WebConnection(UniqueFd socket, RouteTable routes, StreamHub* streams)
        : socket_(std::move(socket)), routes_(routes), streams_(streams) {}

protected:
    void run() override;
    const char* threadName() const override { return "web-connection"; }

private:
    UniqueFd socket_;
    RouteTable routes_;
    StreamHub* streams_;
};

}  // namespace aircaster
