#pragma once
// The streaming engine: the eight live sources with their encoders and the web server with
// its connections, started, stopped and restarted as one.
#include <memory>
#include <mutex>
#include <string_view>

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

// The information box of the first-time firewall prompt; the desktop shows it without an
// owner window and returns when the user has closed it.
class FirewallNotice {
public:
    virtual ~FirewallNotice() = default;
    virtual void showNotice(std::string_view title, std::string_view text) = 0;
};

constexpr std::string_view kFirewallNoticeTitle = "WebServer Starting";
constexpr std::string_view kFirewallNoticeText =
    "Aircaster will now attempt to start its internal web server. You must click Unblock or "
    "Allow to any of the following prompts to allow other computers to connect to this "
    "computer over the network.";

// Before the web server first listens on a new port: when "ServerPort" differs from
// "PreviousServerPort" (as 16-bit port numbers), shows the notice, opens the port with
// `openPort` (the web server's firewall opening) and stores the port as "PreviousServerPort".
void confirmFirewall(FirewallNotice& notice, void (*openPort)(int port));

}  // namespace aircaster
