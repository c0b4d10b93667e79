#pragma once
// What the engine needs of its web server. The web folder implements it; the engine holds it
// without knowing about sockets.

namespace aircaster {

class WebServerHost {
public:
    virtual ~WebServerHost() = default;
    // Reads the port from the settings, stops the listener if it runs, starts it on that port.
    virtual void startWebServer() = 0;
    // Stops the listener (5000 ms), then every connection.
    virtual void stopWebServer() = 0;
    // The port read at the last startWebServer.
    virtual int configuredPort() const = 0;
};

}  // namespace aircaster
