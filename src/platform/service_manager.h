#pragma once
// The machine's service manager: installs, configures, starts, stops and queries a background
// service. systemd does it where it runs; elsewhere (containers, build machines) a built-in
// supervisor starts the service's program detached and follows it through a record in the
// machine's runtime folder. Both keep the service's definition in the same unit file, so a
// machine that starts systemd later finds the service as it was installed.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace aircaster {

enum class ServiceState { Stopped = 1, StartPending = 2, StopPending = 3, Running = 4 };
enum class ServiceStartType { Automatic, OnDemand };

// Results of the operations: done, the service is not installed, it is installed already
// (create) or running already (start), refused for lack of rights, or another failure.
enum class ServiceResult { Done, Missing, Exists, Denied, Failed };

// What a service is.
struct ServiceDefinition {
    std::string name;         // "AircasterService"
    std::string displayName;  // shown by the service manager
    std::string description;
    std::string program;            // the program's absolute path
    std::string argument;           // its one argument ("-service")
    std::string account;            // the system user it runs as; empty: the installing user
    std::string extraGroup;         // a supplementary group of that user (sound input), or empty
    std::string runtimeFolderName;  // its folder under /run, made by systemd at each start
    ServiceStartType startType = ServiceStartType::Automatic;
};

// Where the service manager keeps its files. Everything moves under the machine root when
// one is set.
struct ServicePlaces {
    std::string machineRoot;    // "" on a real installation
    std::string unitFolder;     // ROOT/etc/systemd/system
    std::string runtimeFolder;  // ROOT/run/aircaster
    // The supervisor's own folders, the service account's (0755): its record of the service
    // (ROOT/run/aircaster/service) and the service's output (ROOT/var/log/aircaster).
    std::string recordFolder;
    std::string logFolder;
    // Where the live service listens (its socket), or empty.
    std::string serviceSocket;
};

// What the service wrote in its last run and how that run ended, as a manager kept them.
struct ServiceRunReport {
    std::string logPath;
    std::vector<std::string> lines;  // its last lines, oldest first
    std::string ending;              // "exit status 1", "signal 9"; empty while it runs
    std::string startLine;           // the line that began the run, which names its process
};

// How much the caller may do: look and stop, or everything (install, configure, remove).
enum class ServiceAccess { Connect, All };

class ServiceManager {
public:
    virtual ~ServiceManager() = default;
    virtual ServiceResult create(const ServiceDefinition& definition) = 0;
    virtual ServiceResult setStartType(std::string_view name, ServiceStartType type) = 0;
    // Removes the definition; a running service goes on until it is stopped.
    virtual ServiceResult remove(std::string_view name) = 0;
    // Asks for a start or a stop and returns without waiting for it.
    virtual ServiceResult start(std::string_view name) = 0;
    virtual ServiceResult stop(std::string_view name) = 0;
    // The state, or nothing when it cannot be read (the caller's presumption then stands).
    virtual std::optional<ServiceState> queryState(std::string_view name) = 0;
    virtual bool exists(std::string_view name) = 0;
    // The start type of an installed service.
    virtual std::optional<ServiceStartType> startType(std::string_view name) = 0;
    virtual const char* kind() const = 0;
    // Why the last operation failed or was refused, when the manager can tell more than its
    // result; empty otherwise.
    virtual std::string lastFailure() const { return {}; }
    // The last run's output and ending, waiting at most `waitMs` for the ending to be known;
    // nothing when this manager does not keep them.
    virtual std::optional<ServiceRunReport> lastRun(std::string_view, int) { return std::nullopt; }
};

// True when systemd manages this machine (and no machine root redirects the files).
bool systemdRuns(const ServicePlaces& places);
// Opens systemd's or the built-in manager; null when the caller lacks the rights for `access`
// (for All: writing the unit folder).
std::unique_ptr<ServiceManager> openServiceManager(const ServicePlaces& places,
                                                   ServiceAccess access);

}  // namespace aircaster
