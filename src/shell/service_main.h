#pragma once
// The service process's main routine, on a thread of its own: it starts the engine, opens the
// socket for desktops, reports that it runs, and waits until the control handler (on the
// process's main thread) asks it to stop; then it stops in the reverse order and reports that
// it has stopped.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/worker_thread.h"
#include "live/server.h"
#include "live/web_server_host.h"
#include "platform/event.h"
#include "platform/service_status_report.h"

namespace aircaster {

class PipeServer;

enum class ServiceControl { Stop, Shutdown, Interrogate };

class ServiceMain : public WorkerThread {
public:
    using WebServerFactory = std::function<std::unique_ptr<WebServerHost>()>;

    ServiceMain(ServiceStatusSink& status, std::string pipePath, WebServerFactory makeWebServer);

    // The control handler. A stop or shutdown (unless stopped already) reports stop pending
    // and signals the pipe server, whose end ends the main routine; every control reports the
    // current state.
    void control(ServiceControl control);
    // Applies changed settings to the engine, if it runs.
    void restartEngine();
    ServiceState state();
    // Signalled when the main routine has returned.
    const Event& ended() const { return ended_; }

protected:
    void run() override;
    const char* threadName() const override { return "service main"; }

private:
    void setState(ServiceState state);

    ServiceStatusSink& status_;
    std::string pipePath_;
    WebServerFactory makeWebServer_;
    Event ended_;

    std::mutex statusLock_;  // the status record and the pipe server reference
    ServiceState state_ = ServiceState::StartPending;
    bool stopAsked_ = false;
    PipeServer* pipeServer_ = nullptr;

    std::mutex engineLock_;  // the engine reference, for restarts from other threads
    Server* engine_ = nullptr;
};

}  // namespace aircaster
