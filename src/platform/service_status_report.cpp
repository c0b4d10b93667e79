/*
 * Sends each service state to one of two places, picked once in the constructor: the socket that
 * NOTIFY_SOCKET names, or a ServiceRecord. Exactly one of notifySocket_ and record_ is set, and
 * open() and report() branch on record_. Call open() before report(), since that is where the
 * record is claimed.
 */
#include "platform/service_status_report.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/unique_fd.h"

namespace aircaster {

ServiceStatusReport::ServiceStatusReport(const ServicePlaces& places, std::string name) {
    const char* socket = std::getenv("NOTIFY_SOCKET");
    // An empty variable counts as unset, which keeps underSystemd() in step with this choice.
    if (socket && *socket) {
        notifySocket_ = socket;
    } else {
        record_ = std::make_unique<ServiceRecord>(places.recordFolder, std::move(name));
    }
}

bool ServiceStatusReport::open(bool* unavailable) {
    if (unavailable) *unavailable = false;
    return record_ ? record_->claim(unavailable) : true;
}

std::string ServiceStatusReport::notifyMessage(ServiceState state) {
    switch (state) {
        case ServiceState::Running:
            return "READY=1\nSTATUS=Running\n";
        case ServiceState::StopPending:
            return "STOPPING=1\nSTATUS=Stopping\n";
        case ServiceState::StartPending:
            return "STATUS=Starting\n";
        case ServiceState::Stopped:
            return "STATUS=Stopped\n";
    }
    return {};
}

void ServiceStatusReport::report(ServiceState state) {
    if (record_) {
        record_->writeState(state);
    } else {
        // The result is dropped, so a state that could not be sent goes unnoticed by the caller.
        sendServiceNotification(notifySocket_, notifyMessage(state));
    }
}

bool sendServiceNotification(const std::string& socketPath, const std::string& message) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A lone "/" or "@" is refused, and the upper bound leaves room for a path's terminating zero.
    if (socketPath.size() < 2 || socketPath.size() >= sizeof address.sun_path) return false;
    if (socketPath[0] != '/' && socketPath[0] != '@') return false;
    std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
    // Abstract names are compared over their full length, so "@abc" must count exactly 4 bytes of
    // name.
    socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + socketPath.size());
    if (address.sun_path[0] == '@') {
        address.sun_path[0] = '\0';  // the abstract name space
    } else {
        ++length;  // a path keeps its terminating zero
    }
    UniqueFd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return false;
    ssize_t sent = ::sendto(fd.get(), message.data(), message.size(), MSG_NOSIGNAL,
                            reinterpret_cast<const sockaddr*>(&address), length);
    return sent == static_cast<ssize_t>(message.size());
}

}  // namespace aircaster
