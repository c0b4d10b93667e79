// service_probe: reports "running" on $NOTIFY_SOCKET, waits for SIGTERM, reports "stopping"
// and ends.
#include <signal.h>

#include <cstdlib>
#include <string>

#include "platform/service_manager.h"
#include "platform/service_status_report.h"

int main() {
    using namespace aircaster;
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    // Blocked before "running" is reported, so a SIGTERM sent as soon as the report arrives stays
    // pending for sigwait below. Left unblocked, its default action would end the process and
    // "stopping" would not be sent.
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    const char* socket = std::getenv("NOTIFY_SOCKET");
    std::string path = socket ? socket : "";
    sendServiceNotification(path, ServiceStatusReport::notifyMessage(ServiceState::Running));
    int signal = 0;
    sigwait(&stop, &signal);
    sendServiceNotification(path, ServiceStatusReport::notifyMessage(ServiceState::StopPending));
    return 0;
}
