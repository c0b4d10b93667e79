#pragma once
// The service process's main routine, on a thread of its own: it starts the engine, opens the
// socket for desktops, reports that it runs, and waits until the control handler (on the
// process's main thread) asks it to stop; then it stops in the reverse order and reports that
// it has stopped. A stop goes before any restart still asked for.
#include <atomic>
#include <cstdint>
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
    // Applies changed settings to the engine, if it runs, and returns when that is done.
    // Requests that wait while a restart runs are carried out together by the next one; once
    // a stop is asked for, no restart begins.
    void restartEngine();
    // Asks for a restart on the main routine's thread and returns at once; requests that come
    // before it begins are one restart.
    void requestRestart() { restartWanted_.set(); }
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

    Event restartWanted_;
    std::atomic<bool> stopping_{false};
    std::atomic<uint64_t> restartsAsked_{0};
    std::mutex engineLock_;  // the engine reference and each restart of it
    Server* engine_ = nullptr;
    uint64_t restartsBegun_ = 0;  // the requests that the last restart begun covers
};

}  // namespace aircaster
