#include "live/server.h"

#include "core/activity_log.h"
#include "core/settings.h"
#include "live/station_status.h"

namespace aircaster {

Server::Server(std::unique_ptr<WebServerHost> webServer) : webServer_(std::move(webServer)) {
    for (size_t i = 0; i < sources_.size(); ++i) {
        sources_[i] = makeWorker<LiveSource>();
        sourcePointers_[i] = sources_[i].get();
    }
}

Server::~Server() {
    std::lock_guard<std::mutex> guard(controlLock_);
    if (runningSources() == &sourcePointers_) setRunningSources(nullptr);
    webServer_.reset();
    for (size_t i = sources_.size(); i-- > 0;) sources_[i].reset();
}

bool Server::isRunning() {
    std::lock_guard<std::mutex> guard(controlLock_);
    return running_;
}

void Server::startServer() {
    std::lock_guard<std::mutex> guard(controlLock_);
    restartSettingNotices();
    logMessage("Starting audio input", false);
    startAllSources(sources_);
    setRunningSources(&sourcePointers_);
    markEngineStarted();
    logMessage("Starting web server", false);
    if (webServer_) webServer_->startWebServer();
    running_ = true;
}

void Server::stopServer() {
    std::lock_guard<std::mutex> guard(controlLock_);
    running_ = false;
    logMessage("Stopping web server", false);
    if (webServer_) webServer_->stopWebServer();
    logMessage("Stopping audio input", false);
    setRunningSources(nullptr);
    stopAllSources(sources_);
}

void Server::restartServer() {
    std::lock_guard<std::mutex> guard(controlLock_);
    // A restart that arrives once a stop has begun (or before any start) finds the engine
    // not running and changes nothing.
    if (!running_) return;
    // Settings that cannot be read now would restart everything on defaults: the running ones
    // stay in force until the file is mended.
    if (std::string problem = settingsProblem(SettingsRoot::Machine); !problem.empty()) {
        logJoined("Settings not applied, the running ones stay in force: ", problem, true);
        return;
    }
    restartSettingNotices();
    logMessage("Restarting web server", false);
    int port = readInt(setting::kServerPort);
    if (webServer_ && port != webServer_->configuredPort()) {
        logMessage("Restarting server", false);
        webServer_->stopWebServer();
        webServer_->startWebServer();
    }
    logMessage("Restarting audio input", false);
    stopAllSources(sources_);
    startAllSources(sources_);
}

}  // namespace aircaster
