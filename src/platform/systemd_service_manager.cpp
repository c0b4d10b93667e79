/*
 * Manages services through two things: unit files kept by `units_`, and systemctl commands run
 * through `runner_`. Whether a service exists is decided by its unit file, while its running state
 * and start type come from systemctl's output. Changes to the files are followed by a
 * daemon-reload, since systemd works from what it has loaded.
 */
#include "platform/systemd_service_manager.h"

#include "platform/run_command.h"
#include "platform/service_unit.h"

namespace aircaster {

SystemdServiceManager::SystemdServiceManager(ServicePlaces places, Runner runner)
    : units_(std::move(places)), runner_(std::move(runner)) {
    // An empty runner is replaced here, so `runner_` can be called without a check everywhere
    // else.
    if (!runner_) {
        runner_ = [](const std::vector<std::string>& args, std::string* output) {
            return runCommand(args, output);
        };
    }
}

// Takes the arguments by value to put the program in front: {"start", unit} runs as {"systemctl",
// "start", unit}. `output` may be null when the caller needs only the exit code.
int SystemdServiceManager::systemctl(std::vector<std::string> args, std::string* output) {
    args.insert(args.begin(), "systemctl");
    return runner_(args, output);
}

ServiceResult SystemdServiceManager::create(const ServiceDefinition& definition) {
    if (units_.exists(definition.name)) return ServiceResult::Exists;
    ServiceResult written = units_.write(definition.name, makeUnitText(definition));
    if (written != ServiceResult::Done) return written;
    std::string unit = unitFileName(definition.name);
    // systemd must read the new file before the unit is enabled. An on-demand service is not
    // enabled at all.
    if (systemctl({"daemon-reload"}) != 0) return ServiceResult::Failed;
    if (definition.startType == ServiceStartType::Automatic && systemctl({"enable", unit}) != 0) {
        return ServiceResult::Failed;
    }
    return ServiceResult::Done;
}

ServiceResult SystemdServiceManager::setStartType(std::string_view name, ServiceStartType type) {
    if (!units_.exists(name)) return ServiceResult::Missing;
    // Changes only whether the service starts at boot; one that is running now keeps running, and
    // a stopped one stays stopped.
    const char* verb = type == ServiceStartType::Automatic ? "enable" : "disable";
    return systemctl({verb, unitFileName(name)}) == 0 ? ServiceResult::Done : ServiceResult::Failed;
}

ServiceResult SystemdServiceManager::remove(std::string_view name) {
    if (!units_.exists(name)) return ServiceResult::Missing;
    // Goes before the erase, while the unit file is still there for systemctl to work from. Its
    // result is ignored, so a failed disable does not keep the service from being removed.
    systemctl({"disable", unitFileName(name)});
    ServiceResult erased = units_.erase(name);
    if (erased != ServiceResult::Done) return erased;
    systemctl({"daemon-reload"});
    return ServiceResult::Done;
}

ServiceResult SystemdServiceManager::start(std::string_view name) {
    if (!units_.exists(name)) return ServiceResult::Missing;
    // With --no-block systemctl returns once the job is queued, so Done means that the start was
    // accepted, not that the service runs. queryState tells how it went on.
    return systemctl({"start", "--no-block", unitFileName(name)}) == 0 ? ServiceResult::Done
                                                                       : ServiceResult::Failed;
}

ServiceResult SystemdServiceManager::stop(std::string_view name) {
    if (!units_.exists(name)) return ServiceResult::Missing;
    return systemctl({"stop", "--no-block", unitFileName(name)}) == 0 ? ServiceResult::Done
                                                                      : ServiceResult::Failed;
}

std::optional<ServiceState> SystemdServiceManager::stateOfActiveState(std::string_view active) {
    if (active == "active" || active == "reloading") return ServiceState::Running;
    if (active == "activating") return ServiceState::StartPending;
    if (active == "deactivating") return ServiceState::StopPending;
    // A service that ended in failure is not running either, so it counts as stopped.
    if (active == "inactive" || active == "failed") return ServiceState::Stopped;
    return std::nullopt;
}

std::optional<ServiceState> SystemdServiceManager::queryState(std::string_view name) {
    std::string output;
    // There is no check for the unit file here: for a unit it does not know, systemctl show still
    // succeeds and prints "inactive", which becomes Stopped.
    if (systemctl({"show", "--property=ActiveState", "--value", unitFileName(name)}, &output) !=
        0) {
        return std::nullopt;
    }
    while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
    // The names are compared whole, so "active\n" must have lost its line end by now.
    return stateOfActiveState(output);
}

std::optional<ServiceStartType> SystemdServiceManager::startType(std::string_view name) {
    if (!units_.exists(name)) return std::nullopt;
    std::string output;
    // The exit code is not used, because is-enabled also exits non-zero for a unit that is simply
    // disabled. The text decides: "enabled" and "enabled-runtime" match at the start, while
    // "disabled" or empty output means OnDemand.
    systemctl({"is-enabled", unitFileName(name)}, &output);
    return output.rfind("enabled", 0) == 0 ? ServiceStartType::Automatic
                                           : ServiceStartType::OnDemand;
}

}  // namespace aircaster
