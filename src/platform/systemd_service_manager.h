#pragma once
// The service manager where systemd runs: the unit file in /etc/systemd/system, and systemctl
// for everything systemd itself has to do.
#include <functional>
#include <string>
#include <vector>

#include "platform/service_manager.h"
#include "platform/unit_files.h"

namespace aircaster {

class SystemdServiceManager : public ServiceManager {
public:
    // Runs a command (argument list); its exit code, with its standard output in the string.
    using Runner = std::function<int(const std::vector<std::string>&, std::string*)>;

    explicit SystemdServiceManager(ServicePlaces places, Runner runner = {});

    ServiceResult create(const ServiceDefinition& definition) override;
    ServiceResult setStartType(std::string_view name, ServiceStartType type) override;
    ServiceResult remove(std::string_view name) override;
    ServiceResult start(std::string_view name) override;
    ServiceResult stop(std::string_view name) override;
    std::optional<ServiceState> queryState(std::string_view name) override;
    bool exists(std::string_view name) override { return units_.exists(name); }
    std::optional<ServiceStartType> startType(std::string_view name) override;
    const char* kind() const override { return "systemd"; }

    // The state for systemd's ActiveState ("active", "activating"...), or nothing.
    static std::optional<ServiceState> stateOfActiveState(std::string_view activeState);

private:
    int systemctl(std::vector<std::string> args, std::string* output = nullptr);

    UnitFiles units_;
    Runner runner_;
};

}  // namespace aircaster
