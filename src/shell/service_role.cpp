#include "shell/service_role.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "core/activity_log.h"
#include "core/folders.h"
#include "core/service_notice.h"
#include "live/server.h"
#include "platform/unique_fd.h"
#include "recordings/example_recording.h"
#include "web/web_listener.h"

namespace aircaster {

int runServiceRole() {
    // The signals are taken from a descriptor on this thread; every thread started later
    // inherits the mask, so no handler ever runs.
    sigset_t watched;
    sigemptyset(&watched);
    sigaddset(&watched, SIGTERM);
    sigaddset(&watched, SIGINT);
    sigaddset(&watched, SIGHUP);
    if (pthread_sigmask(SIG_BLOCK, &watched, nullptr) != 0) return 2;
    UniqueFd signals(signalfd(-1, &watched, SFD_CLOEXEC));
    if (!signals.valid()) return 2;
    // A listener that goes away must not end the process; writes report the error instead.
    signal(SIGPIPE, SIG_IGN);

    setLogToStandardError(true);
    // The listener says "listening on port N" once it is bound.
    setServiceNotices(true);
    serviceNotice("log files in %s", logFolder().c_str());
    // A fresh headless installation serves the example recording from its first start.
    placeExampleRecording();
    Server server(std::make_unique<WebServer>());
    server.startServer();

    for (;;) {
        signalfd_siginfo info{};
        ssize_t got = read(signals.get(), &info, sizeof info);
        if (got < 0 && errno == EINTR) continue;
        if (got != static_cast<ssize_t>(sizeof info)) break;
        if (info.ssi_signo == SIGHUP) {
            server.restartServer();
            continue;
        }
        break;  // SIGTERM or SIGINT
    }
    server.stopServer();
    return 0;
}

}  // namespace aircaster
