#pragma once
// The streaming engine: the eight live sources with their encoders and the web server with
// its connections, started, stopped and restarted as one.
#include <memory>
#include <mutex>

#include "live/live_source.h"
#include "live/running_sources.h"
#include "live/web_server_host.h"

namespace aircaster {

class Server {
public:
    // The server owns its web server; it may be null (an engine without one).
    explicit Server(std::unique_ptr<WebServerHost> webServer);
    // Destroys the web server first, then the live sources from 8 down to 1.
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Starts the audio input, then the web server.
    void startServer();
    // Stops the web server with all its connections, then the audio input.
    void stopServer();
    // Applies changed settings: restarts the web server only if its port changed, and
    // always the audio input. Ignored unless the engine runs (also when a stop has begun).
    void restartServer();

    LiveSourceSet& sources() { return sources_; }
    WebServerHost* webServer() { return webServer_.get(); }
    bool isRunning();

private:
    std::mutex controlLock_;
    bool running_ = false;
    LiveSourceSet sources_;
    LiveSources sourcePointers_{};
    std::unique_ptr<WebServerHost> webServer_;
};

}  // namespace aircaster
