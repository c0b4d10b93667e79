/*
 * Gives a desktop process one engine to work with: start() tries the link twice, with a service
 * start in between, and creates engine_ only if both fail. applySettings() then goes by whether
 * engine_ exists.
 */
#include "shell/engine_host.h"

#include "recordings/copy_seconds.h"
#include "shell/service_control.h"
#include "web/web_listener.h"

namespace aircaster {

EngineHost::EngineHost(std::string pipePath, LogDisplay* logView, LinkEvents* events)
    : link_(std::move(pipePath), logView, events) {}

EngineHost::~EngineHost() {
    // An own engine goes through stopServer() before the members are destroyed.
    stop();
}

void EngineHost::start() {
    stop();
    bool connected = link_.attach();
    if (!connected) {
        // startServiceAndWait gives the start-up lock up first: the service takes it itself.
        startServiceAndWait();
        // This second attempt decides, whatever came of starting the service.
        connected = link_.attach();
    }
    if (connected) {
        link_.startReading();
        return;
    }
    installCopySecondsReader();
    engine_ = std::make_unique<Server>(std::make_unique<WebServer>());
    engine_->startServer();
}

void EngineHost::applySettings() {
    if (engine_) {
        engine_->restartServer();
    } else {
        link_.sendRestartRequest();
    }
}

void EngineHost::stop() {
    link_.detach();
    if (engine_) {
        engine_->stopServer();
        engine_.reset();
    }
}

}  // namespace aircaster
