#pragma once
// The service manager where systemd does not run: it keeps the same unit file, starts the
// unit's command detached (in a session of its own, as the unit's user with the unit's file
// mode mask, keeping only the right to bind low ports when the unit grants it), and follows
// the service through its record in the runtime folder. A stop is SIGTERM.
#include <string>

#include "platform/service_manager.h"
#include "platform/unit_files.h"

namespace aircaster {

class ServiceSupervisor : public ServiceManager {
public:
    explicit ServiceSupervisor(ServicePlaces places);

    ServiceResult create(const ServiceDefinition& definition) override;
    ServiceResult setStartType(std::string_view name, ServiceStartType type) override;
    ServiceResult remove(std::string_view name) override;
    ServiceResult start(std::string_view name) override;
    ServiceResult stop(std::string_view name) override;
    std::optional<ServiceState> queryState(std::string_view name) override;
    bool exists(std::string_view name) override { return units_.exists(name); }
    std::optional<ServiceStartType> startType(std::string_view name) override;
    const char* kind() const override { return "built-in supervisor"; }

private:
    UnitFiles units_;
};

}  // namespace aircaster
