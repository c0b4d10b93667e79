#pragma once
// The desktop process's side of the engine: the engine host (attached to the service, or the
// engine in this process) behind what the main window asks for.
#include <atomic>

#include "shell/engine_host.h"
#include "ui/desktop_host.h"

namespace aircaster {

class LogView;

class DesktopSession : public DesktopHost, public LinkEvents {
public:
    // `pipePath` is the service's socket; the service's log lines go to `logView`.
    DesktopSession(std::string pipePath, LogView& logView);
    ~DesktopSession() override;

    void confirmFirewall() override;
    // Attached to the service, the log view then gets the service's recent lines (those it
    // logged before), ahead of the new ones.
    void startEngine() override;
    // A restart request to the service, or a restart of the own engine; when the service went
    // away meanwhile, the engine host starts afresh (attaching to a service that is back,
    // starting it, or running the engine here).
    void applySettings() override;
    void stopEngine() override;
    void stopService() override;
    void showSettings(QWidget* owner) override;
    void checkForUpdate(QWidget* owner) override;
    void periodicChecks(QWidget* owner) override;
    void mainWindowGone() override;

    // Link thread: the service went away.
    void linkEnded() override;

    EngineHost& engineHost() { return host_; }
    bool serviceLost() const { return serviceLost_.load(); }

private:
    EngineHost host_;
    std::atomic<bool> serviceLost_{false};
};

}  // namespace aircaster
