#pragma once
// The service manager where systemd does not run: it keeps the same unit file, starts the
// unit's command detached (in a session of its own, as the unit's user with the unit's file
// mode mask, keeping only the right to bind low ports when the unit grants it), and follows
// the service through its record in a folder of the service account's. A keeper process, the
// service's parent and of the same account, writes the service's output to service.log in
// the log folder (1 MB a file, three old ones kept) and ends it with how the service ended.
// A stop is SIGTERM, sent only to a process confirmed by the system as the live service: the
// holder of the record's lock or the listener on its socket, of the service's user, running
// the unit's program.
#include <memory>
#include <string>

#include "platform/service_manager.h"
#include "platform/service_unit.h"
#include "platform/unit_files.h"

namespace aircaster {

class ServiceRecord;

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
    std::string lastFailure() const override { return failure_; }
    std::optional<ServiceRunReport> lastRun(std::string_view name, int waitMs) override;
    // Whether the service runs but is seen only on its socket (its record could not be
    // written).
    bool runsWithoutRecord(std::string_view name);
    const ServicePlaces& places() const { return units_.places(); }

    // The log file's size limit and the old files kept.
    static constexpr long kLogFileBytes = 1 << 20;
    static constexpr int kOldLogFiles = 3;
    static constexpr const char* kLogFileName = "service.log";

private:
    std::unique_ptr<ServiceRecord> record(std::string_view name, const UnitFields* unit) const;
    std::optional<UnitFields> unit(std::string_view name) const;

    UnitFiles units_;
    std::string failure_;
};

}  // namespace aircaster
