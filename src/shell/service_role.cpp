#include "shell/service_role.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/activity_log.h"
#include "core/components.h"
#include "core/folders.h"
#include "core/service_notice.h"
#include "core/settings.h"
#include "platform/control_signals.h"
#include "platform/descriptor_limit.h"
#include "platform/fd_io.h"
#include "platform/service_status_report.h"
#include "platform/unique_fd.h"
#include "recordings/copy_seconds.h"
#include "recordings/example_recording.h"
#include "shell/desktop_link.h"
#include "shell/service_control.h"
#include "shell/service_main.h"
#include "web/web_listener.h"

namespace aircaster {

namespace {

// What a person watching the service needs to know of the web server's port: said when the
// port is bound, and once when it cannot be (the listener retries every 30 s in silence).
void announceListening(const ListenReport& report) {
    int port = report.port;
    if (report.listening) {
        serviceNotice("listening on port %d", port);
    } else if (report.error == EADDRINUSE) {
        serviceNotice("port %d is taken by another program; trying again every 30 s", port);
    } else {
        serviceNotice("cannot listen on port %d (%s); trying again every 30 s", port,
                      std::strerror(report.error));
    }
}

}  // namespace

int runServiceRole() {
    // The signals are taken from a descriptor on this thread; main blocked them before any
    // thread existed, so no thread lets one act by default.
    ControlSignalReader signals;
    if (!signals.valid()) return 2;
    // A listener that goes away must not end the process; writes report the error instead.
    ignoreBrokenPipes();

    // Settings that cannot be read must not start the service on defaults in silence.
    if (std::string problem = settingsProblem(SettingsRoot::Machine); !problem.empty()) {
        std::fprintf(stderr, "aircaster: the settings cannot be used: %s\n", problem.c_str());
        return 1;
    }
    setLogToStandardError(true);
    // Programs registered by a user for its own processes never run in the service.
    useMachineComponentsOnly();
    raiseDescriptorLimit();
    setServiceNotices(true);
    serviceNotice("log files in %s", logFolder().c_str());
    prepareRuntimeFolder();
    ServiceStatusReport status(servicePlaces(), std::string(kServiceName));
    bool unrecorded = false;
    if (!status.open(&unrecorded)) {
        serviceNotice("another service process is running");
        return 1;
    }
    if (unrecorded) {
        serviceNotice("cannot write the service's record in %s (%s); running without it",
                      servicePlaces().recordFolder.c_str(), std::strerror(errno));
    }
    // A fresh headless installation serves the example recording from its first start.
    placeExampleRecording();
    installCopySecondsReader();
    Joined<ServiceMain> main(status, servicePipePath(), [] {
        auto web = std::make_unique<WebServer>();
        web->listener().setListenObserver(announceListening);
        return web;
    });
    main.start(kPriorityNormal);

    // The control dispatcher: signals become controls until the main routine has returned.
    for (;;) {
        const FdResult woke = waitReadable(signals.fd(), -1, &main.ended());
        if (woke != FdResult::Done || main.ended().isSet()) break;
        const std::optional<ControlSignal> got = signals.take();
        if (!got) break;
        if (*got == ControlSignal::Restart) {
            main.requestRestart();
        } else {
            main.control(ServiceControl::Stop);
        }
    }
    // A dispatcher that failed still stops the service in order before the process ends.
    if (!main.ended().isSet()) main.control(ServiceControl::Stop);
    main.stop(-1);
    return 0;
}

}  // namespace aircaster
