#pragma once
// How the service process tells the service manager what state it is in: through systemd's
// notification socket when systemd started it, otherwise in the built-in supervisor's record
// (which also covers a service started by hand in the foreground).
#include <memory>
#include <string>

#include "platform/service_manager.h"
#include "platform/service_record.h"

namespace aircaster {

// Where the service's states go.
class ServiceStatusSink {
public:
    virtual ~ServiceStatusSink() = default;
    virtual void report(ServiceState state) = 0;
};

class ServiceStatusReport : public ServiceStatusSink {
public:
    ServiceStatusReport(const ServicePlaces& places, std::string name);

    // Under the supervisor: takes the record. False when another service process holds it;
    // `unavailable` tells that the record could not be written (the service then runs
    // without it).
    bool open(bool* unavailable = nullptr);
    void report(ServiceState state) override;
    bool underSystemd() const { return !notifySocket_.empty(); }

    // The datagram systemd is sent for a state: "READY=1", "STOPPING=1"... and a status text.
    static std::string notifyMessage(ServiceState state);

private:
    std::string notifySocket_;
    std::unique_ptr<ServiceRecord> record_;
};

// Sends one datagram to a systemd notification socket (a path, or "@" for the abstract name
// space); false when it could not be sent.
bool sendServiceNotification(const std::string& socketPath, const std::string& message);

}  // namespace aircaster
