#pragma once
// The service "AircasterService" on the machine's service manager: install, enable or disable
// its start with the system, remove, start, stop, and read its state.
#include <string>
#include <string_view>

#include "core/install_layout.h"
#include "platform/service_manager.h"

namespace aircaster {

constexpr std::string_view kServiceName = "AircasterService";
constexpr std::string_view kServiceDisplayName = "Aircaster Service";
constexpr std::string_view kServiceDescription =
    "Allows Aircaster to run in the background if required.";
constexpr std::string_view kServiceArgument = "-service";
// The system user and group the service runs as; the user is also in the sound group.
constexpr std::string_view kServiceAccount = "aircaster";
constexpr std::string_view kSoundGroup = "audio";
// The service's folder under /run (the machine's runtime folder).
constexpr std::string_view kRuntimeFolderName = "aircaster";
// The built-in supervisor's record of the service, in the runtime folder.
constexpr std::string_view kRecordFolderName = "service";
// The service account's home, below the machine root.
constexpr std::string_view kServiceHome = "/var/lib/aircaster";

constexpr std::string_view kAdministratorMessageTitle = "Aircaster";
constexpr std::string_view kAdministratorMessage =
    "To fully install or deactivate this software as a service Administrator Access is required. "
    "Please login as Administrator and try again.";

// The service manager's files for this machine (under $AIRCASTER_ROOT when it is set).
ServicePlaces servicePlaces();

// Creates the service for `programPath` ("PATH" -service, automatic start) and records it as
// enabled. As root, it first makes the system account and gives the account's group the
// machine's shared folders. False when the service manager cannot be opened or the service
// could not be written; a service that exists already is left as it is.
bool installService(const std::string& programPath);
// Automatic start or start on demand; a missing service is installed for `programPath` when
// enabling. "Enabled" of "Service" is written only when this succeeds.
bool setServiceEnabled(bool enabled, const std::string& programPath);
// Removes the service (it goes on running until stopped); shows the administrator message
// when the service manager cannot be opened.
bool removeService();
// For the engine host: releases the start-up lock, asks for the start and waits while the
// service reports that it is starting (100 polls, 50 ms apart).
// `started` and `failure`, when given, receive the start's result and the manager's reason.
bool startServiceAndWait(ServiceResult* started = nullptr, std::string* failure = nullptr);
// Asks for the stop; does not wait.
bool stopService();
// Asks for the stop and waits while the service is not stopped (100 polls, 50 ms apart),
// then 500 ms more.
bool stopServiceAndWait();
// The service's state; `preset` when it cannot be read.
ServiceState queryServiceState(ServiceManager& manager, ServiceState preset);

// As root: the system account, and the machine hive's folder, the shared data folder and the
// runtime folder made the account group's. False when the account could not be made, or when
// one of those folders is refused (a link in its place), with the reason in `why`.
bool prepareServiceAccount(std::string* why = nullptr);
// The runtime folder, created when missing (and the account group's, as root).
void prepareRuntimeFolder();

void showAdministratorMessage();

}  // namespace aircaster
