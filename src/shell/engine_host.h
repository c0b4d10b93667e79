#pragma once
// Where a desktop process's engine runs: in the service when it can be reached or started
// (the process then only attaches to it), otherwise in this process. The desktop window
// starts it, has it apply changed settings, and stops it; every call comes from one thread.
#include <memory>
#include <string>

#include "live/server.h"
#include "shell/desktop_link.h"

namespace aircaster {

class EngineHost {
public:
    // `logView` receives the service's log lines while attached.
    EngineHost(std::string pipePath, LogDisplay* logView, LinkEvents* events = nullptr);
    ~EngineHost();
    EngineHost(const EngineHost&) = delete;
    EngineHost& operator=(const EngineHost&) = delete;

    // Stops what ran before; attaches to the service, or starts it and attaches, or starts an
    // engine in this process.
    void start();
    // Changed settings: a restart request to the service, or a restart of the own engine.
    void applySettings();
    // Detaches from the service, or stops and destroys the own engine.
    void stop();

    bool attached() { return link_.connected(); }
    Server* engine() { return engine_.get(); }
    DesktopLink& link() { return link_; }

private:
    Joined<DesktopLink> link_;
    std::unique_ptr<Server> engine_;
};

}  // namespace aircaster
