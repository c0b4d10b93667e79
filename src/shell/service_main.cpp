#include "shell/service_main.h"

#include "core/activity_log.h"
#include "core/service_notice.h"
#include "shell/pipe_server.h"
#include "shell/service_control.h"
#include "shell/startup_lock.h"

namespace aircaster {

ServiceMain::ServiceMain(ServiceStatusSink& status, std::string pipePath,
                         WebServerFactory makeWebServer)
    : status_(status), pipePath_(std::move(pipePath)), makeWebServer_(std::move(makeWebServer)) {}

void ServiceMain::setState(ServiceState state) {
    std::lock_guard<std::mutex> guard(statusLock_);
    state_ = state;
    status_.report(state);
}

ServiceState ServiceMain::state() {
    std::lock_guard<std::mutex> guard(statusLock_);
    return state_;
}

void ServiceMain::control(ServiceControl control) {
    std::lock_guard<std::mutex> guard(statusLock_);
    bool stop = control == ServiceControl::Stop || control == ServiceControl::Shutdown;
    if (stop && state_ != ServiceState::Stopped) {
        state_ = ServiceState::StopPending;
        stopAsked_ = true;
        stopping_ = true;
        if (pipeServer_) pipeServer_->requestStop();
    }
    status_.report(state_);
}

void ServiceMain::restartEngine() {
    uint64_t request = ++restartsAsked_;
    std::lock_guard<std::mutex> guard(engineLock_);
    if (!engine_ || stopping_) return;
    // A restart that began after this request was made has read the settings it asks for.
    if (restartsBegun_ >= request) return;
    restartsBegun_ = restartsAsked_;
    engine_->restartServer();
}

void ServiceMain::run() {
    Server server(makeWebServer_ ? makeWebServer_() : nullptr);
    Joined<PipeServer> pipe(pipePath_, [this] { restartEngine(); });
    // The pipe server keeps the recent lines from the start on, for desktops that ask.
    setLogDisplay(&pipe);

    server.startServer();
    {
        std::lock_guard<std::mutex> guard(engineLock_);
        engine_ = &server;
    }

    prepareRuntimeFolder();
    if (!pipe.createPipeInstance()) {
        serviceNotice("cannot listen at %s; desktops cannot attach", pipePath_.c_str());
    }
    pipe.start(kPriorityNormal);
    {
        std::lock_guard<std::mutex> guard(statusLock_);
        pipeServer_ = &pipe;
        // A stop that came while the engine was starting is not lost: it ends the wait below
        // at once. Otherwise the service now runs.
        if (stopAsked_) {
            pipe.requestStop();
        } else {
            state_ = ServiceState::Running;
            status_.report(state_);
        }
    }
    releaseStartupLock();

    // Restarts asked for by signal run here, one for all that came meanwhile, until the pipe
    // server ends (which a stop makes it do).
    while (waitForEvents(pipe.finished(), restartWanted_, -1) == EventWait::Second) {
        restartWanted_.reset();
        restartEngine();
    }

    setLogDisplay(nullptr);
    {
        std::lock_guard<std::mutex> guard(statusLock_);
        pipeServer_ = nullptr;
    }
    pipe.stop(kStopLimitMs);
    pipe.closePipeInstance();
    pipe.stopClients();
    {
        std::lock_guard<std::mutex> guard(engineLock_);
        engine_ = nullptr;
    }
    server.stopServer();
    setState(ServiceState::Stopped);
    ended_.set();
}

}  // namespace aircaster
