/*
 * Runs one named service through the service manager: installing, enabling, removing, starting and
 * stopping each open a manager on the places from servicePlaces() and give up when none is
 * returned. Installing as root first goes through prepareServiceAccount(), which makes the
 * account, hands it its home and shares the machine folders. The enabled setting is written only
 * after the manager's step has succeeded. Starting and stopping poll through queryServiceState(),
 * whose preset decides what an unreadable state means to the loop.
 */
#include "shell/service_control.h"

#include <chrono>
#include <climits>
#include <thread>

#include "core/folders.h"
#include "core/setting_names.h"
#include "core/settings.h"
#include "platform/file_system.h"
#include "platform/group_access.h"
#include "platform/system_account.h"
#include "platform/this_process.h"
#include "shell/desktop_link.h"
#include "shell/startup_lock.h"
#include "shell/user_message.h"

namespace aircaster {

namespace {

// Together these bound a wait: 100 polls with 50 ms pauses make 5000 ms of sleep, plus the time
// the queries take.
constexpr int kPolls = 100;
constexpr int kPollMs = 50;
constexpr int kAfterStopMs = 500;

void pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool writeEnabled(bool enabled) {
    return writeBool(setting::kServiceEnabled, enabled);
}

// The machine-wide folders that the station's owners share with the service. The group may
// replace what is in them, so a link found at any of them is refused, never followed; false
// with the reason in `why`.
bool shareMachineFolders(GroupId group, std::string* why) {
    std::string hive = machineHivePath();
    std::string hiveFolder = parentFolder(hive);
    makeFolders(hiveFolder, kGroupFolderMode);
    std::string data = sharedDataFolder();
    // The hive's writers lock it through its .lock file, so every owner must be able to open it.
    bool ok = shareFolderWithGroup(hiveFolder, group, false, why) &&
              shareFileWithGroup(hive, group, why) &&
              shareFileWithGroup(hive + ".lock", group, why) &&
              shareFolderWithGroup(parentFolder(data), group, false, why) &&
              shareFolderWithGroup(data, group, true, why);
    // Runs even after a refusal above. The && chain stops at the first refused path, so the paths
    // after it stay unshared.
    prepareRuntimeFolder();
    return ok;
}

}  // namespace

ServicePlaces servicePlaces() {
    ServicePlaces places;
    places.machineRoot = machineRoot();
    places.unitFolder = places.machineRoot + "/etc/systemd/system";
    places.runtimeFolder = runtimeFolder();
    places.recordFolder = joinPath(places.runtimeFolder, kRecordFolderName);
    places.logFolder = places.machineRoot + "/var/log/aircaster";
    places.serviceSocket = servicePipePath();
    return places;
}

void prepareRuntimeFolder() {
    std::string folder = runtimeFolder();
    makeFolders(folder, kGroupFolderMode);
    setPathMode(folder, kGroupFolderMode);  // refused unless this process made it
    // Only root goes on to hand the folder to the account's group; when that group does not exist,
    // the folder is left as it is.
    if (!runsAsRoot()) return;
    if (auto group = lookupGroup(std::string(kServiceAccount))) {
        shareFolderWithGroup(folder, *group, false);
    }
}

bool prepareServiceAccount(std::string* why) {
    if (!runsAsRoot()) return true;
    std::string name(kServiceAccount);
    if (!ensureSystemAccount(name, std::string(kSoundGroup), std::string(kServiceHome),
                             std::string(kServiceDisplayName))) {
        return false;
    }
    // The numeric ids and the home used below come from this lookup, not from the constants passed
    // above.
    auto account = lookupAccount(name);
    if (!account) return false;
    std::string home = machineRoot() + account->home;
    // Octal 0750 gives the owner full access, lets the group read and enter, and keeps others out.
    makeFolders(home, 0750);
    if (!setPathOwner(home, account->uid, account->gid)) return false;
    return shareMachineFolders(account->gid, why);
}

bool installService(const std::string& programPath) {
    ServicePlaces places = servicePlaces();
    auto manager = openServiceManager(places, ServiceAccess::All);
    if (!manager) return false;
    bool asRoot = runsAsRoot();
    // Comes before create(), because the definition names this account; a failure here leaves no
    // definition written.
    if (asRoot && !prepareServiceAccount()) return false;
    ServiceDefinition definition;
    definition.name = kServiceName;
    definition.displayName = kServiceDisplayName;
    definition.description = kServiceDescription;
    definition.program = programPath;
    definition.argument = kServiceArgument;
    definition.runtimeFolderName = kRuntimeFolderName;
    if (asRoot) {
        definition.account = kServiceAccount;
        definition.extraGroup = kSoundGroup;
    }
    definition.startType = ServiceStartType::Automatic;
    ServiceResult created = manager->create(definition);
    // An installed service stays as it is; a definition that could not be written is a failure.
    if (created != ServiceResult::Done && created != ServiceResult::Exists) return false;
    writeEnabled(true);
    return true;
}

bool setServiceEnabled(bool enabled, const std::string& programPath) {
    auto manager = openServiceManager(servicePlaces(), ServiceAccess::All);
    if (!manager) return false;
    bool ok;
    // An existing service only changes its start type, so `programPath` goes unused. Disabling
    // keeps it installed, to be started on demand.
    if (manager->exists(kServiceName)) {
        auto type = enabled ? ServiceStartType::Automatic : ServiceStartType::OnDemand;
        ok = manager->setStartType(kServiceName, type) == ServiceResult::Done;
    } else {
        // Disabling a missing service needs no work and succeeds, so the setting is still written
        // as false.
        ok = enabled ? installService(programPath) : true;
    }
    if (ok) writeEnabled(enabled);
    return ok;
}

bool removeService() {
    auto manager = openServiceManager(servicePlaces(), ServiceAccess::All);
    if (!manager) {
        showAdministratorMessage();
        return false;
    }
    ServiceResult removed = manager->remove(kServiceName);
    // A service already gone counts as removed, so the call can be repeated.
    return removed == ServiceResult::Done || removed == ServiceResult::Missing;
}

ServiceState queryServiceState(ServiceManager& manager, ServiceState preset) {
    return manager.queryState(kServiceName).value_or(preset);
}

bool startServiceAndWait(ServiceResult* started, std::string* failure) {
    releaseStartupLock();
    auto manager = openServiceManager(servicePlaces(), ServiceAccess::All);
    if (!manager) return false;
    prepareRuntimeFolder();
    ServiceResult result = manager->start(kServiceName);
    if (started) *started = result;
    // Fetched straight after start(), before the polls make further calls on the same manager.
    if (failure) *failure = manager->lastFailure();
    for (int i = 0; i < kPolls; ++i) {
        // An unreadable state reads as Running here, which ends the wait at once instead of using
        // up the polls.
        if (queryServiceState(*manager, ServiceState::Running) != ServiceState::StartPending) break;
        pause(kPollMs);
    }
    // True says that the manager was opened and asked; the outcome of the start is in `started`.
    return true;
}

bool stopService() {
    auto manager = openServiceManager(servicePlaces(), ServiceAccess::Connect);
    return manager && manager->stop(kServiceName) == ServiceResult::Done;
}

bool stopServiceAndWait() {
    auto manager = openServiceManager(servicePlaces(), ServiceAccess::Connect);
    if (!manager) return false;
    ServiceState state = ServiceState::Stopped;
    bool asked = false;
    // A missing service keeps the state Stopped, so the loop is skipped and only the closing 500
    // ms pass.
    if (manager->exists(kServiceName)) {
        asked = manager->stop(kServiceName) == ServiceResult::Done;
        state = queryServiceState(*manager, ServiceState::Stopped);
    }
    for (int i = 0; i < kPolls && state != ServiceState::Stopped; ++i) {
        pause(kPollMs);
        // A service still starting may not have told its process yet: ask again.
        if (!asked) asked = manager->stop(kServiceName) == ServiceResult::Done;
        state = queryServiceState(*manager, ServiceState::Stopped);
    }
    pause(kAfterStopMs);
    // Also returned when the polls ran out, so a caller that must be sure has to query the state.
    return true;
}

void showAdministratorMessage() {
    showUserMessage(MessageIcon::Warning, kAdministratorMessageTitle, kAdministratorMessage);
}

}  // namespace aircaster
