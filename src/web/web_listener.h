#pragma once
// The web server's listener: every accepted socket becomes a WebConnection in its list.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/worker_list.h"
#include "live/web_server_host.h"
#include "web/route_table.h"
#include "web/stream_hub.h"
#include "web/tcp_listener.h"

namespace aircaster {

// Incremented by every start of the web server; the ASX playlists put it into the banner
// address, which therefore changes with each start. Starts at 1.
int webStartCount();

class WebListener : public TcpListener {
public:
    // Most stream loops, whatever the processor count.
    static constexpr int kMaxStreamLoops = 8;

    WebListener();
    // Stops the listener first, so that nothing is added while the connections are stopped.
    ~WebListener() override;

    // Reads "ServerPort" of "WebAccess", stops a running listener, and starts it
    // on that port at the lowest priority. Running connections are left alone.
    void startWebServer();
    // Stops the listener, then every connection, then every live stream.
    void stopWebServer();
    int configuredPort() const { return configuredPort_.load(std::memory_order_relaxed); }
    // Connections currently running, and live listeners served by the stream loop.
    int connectionCount() { return connections_.count(); }
    int streamCount() const;

protected:
    void onAccept(UniqueFd& accepted) override;

private:
    // One stream loop per processor this process may run on; listeners are dealt out in turn.
    std::vector<std::unique_ptr<StreamHub>> streams_;
    size_t nextLoop_ = 0;  // the listener thread's own
    WorkerList connections_;
    std::atomic<const Route*> routes_{nullptr};
    std::atomic<size_t> routeCount_{0};
    std::atomic<int> configuredPort_{0};
};

// The engine's view of the web server.
class WebServer : public WebServerHost {
public:
    void startWebServer() override { listener_.startWebServer(); }
    void stopWebServer() override { listener_.stopWebServer(); }
    int configuredPort() const override { return listener_.configuredPort(); }
    WebListener& listener() { return listener_; }

private:
    Joined<WebListener> listener_;
};

}  // namespace aircaster
