#pragma once
// One accepted connection: its own thread runs one request and then closes the socket.
#include <cstddef>

#include "core/worker_list.h"
#include "platform/unique_fd.h"
#include "web/route_table.h"

namespace aircaster {

class StreamHub;

class WebConnection : public DetachedWorker {
public:
    // A request needs little stack. The system's default of 8 MiB would leave room for only
    // five stacks in the C library's cache of 40 MiB, so that every connection's end would
    // unmap a stack under the cache's lock, which the next connection's start waits for:
    // with thousands of connections ending together, the accept loop stalls for seconds.
    static constexpr size_t kStackBytes = 256 * 1024;

    WebConnection(UniqueFd socket, RouteTable routes, StreamHub* streams)
        : socket_(std::move(socket)), routes_(routes), streams_(streams) {}

protected:
    void run() override;
    const char* threadName() const override { return "web-connection"; }
    size_t stackBytes() const override { return kStackBytes; }

private:
    UniqueFd socket_;
    RouteTable routes_;
    StreamHub* streams_;
};

}  // namespace aircaster
