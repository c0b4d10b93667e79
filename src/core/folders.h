#pragma once
// Where the system keeps its files. Machine-wide locations move under $AIRCASTER_ROOT when it
// is set; per-user locations follow HOME and the XDG variables.
#include <string>
#include <string_view>

#include "core/path_names.h"
#include "platform/folder_tree.h"

namespace aircaster {

// The root prefix for machine-wide locations: $AIRCASTER_ROOT or "".
std::string machineRoot();
// The machine settings hive file and the user's.
std::string machineHivePath();
std::string userHivePath();
// The user's configuration folder ($XDG_CONFIG_HOME, else ~/.config); empty without a home.
std::string userConfigFolder();
// All-users application data (/var/lib) and the user's ($XDG_DATA_HOME); the user's is empty
// when there is no home.
std::string commonAppDataFolder();
std::string userAppDataFolder();
// Program files (/opt).
std::string programFilesFolder();
// The folder of files that say which programs run (/etc/aircaster/trusted), and a file in it.
// Only files that pass isTrustedPath (platform/path_trust.h) are read from it.
std::string trustedFolder();
std::string trustedFile(std::string_view name);
// Creates the trusted folder (0755) when missing, for a caller who may own trusted files, and
// checks it; false with the reason in `why` for any other caller or a folder that fails the check.
bool makeTrustedFolder(std::string* why);
// The machine's runtime folder (/run/aircaster), for the pipe and the start-up lock.
std::string runtimeFolder();

// The shared data folder (.../Quillmere/Aircaster), created when missing, group-writable
// and setgid. Returned even when it could not be created.
std::string sharedDataFolder();
// A subfolder ("High", "Low") of the shared data folder, created when missing.
std::string sharedSubfolder(std::string_view name);
// The log folder, computed once per process: the user's application data folder (or the
// all-users one without a home), then Quillmere/Aircaster/Logs.
std::string logFolder();
// The folder of an installed component: program files/Quillmere/Components/NAME.
std::string componentFolder(std::string_view name);
// The user's private temporary folder (0700), created when missing. Without a home or runtime
// folder it is aircaster-UID in $TMPDIR (else /tmp) when that is this user's, 0700 and not a link
// (or is made now), else a fresh folder of an unpredictable name; when none can be made the program
// ends with the reason on standard error.
std::string temporaryFolder();

}  // namespace aircaster
