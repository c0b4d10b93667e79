#pragma once
// Where the programs and libraries that the system runs are registered. Machine-wide
// registrations are trust: they live in components.reg of the trusted folder (core/folders.h),
// in the settings hive's text format, under "Software\Quillmere\Components\NAME" with "Path",
// and the file is believed only when it passes the trust check (platform/path_trust.h). A user
// may also register components in its own settings hive for its own processes; the service and
// root never use those.
#include <optional>
#include <string>
#include <string_view>

namespace aircaster {

// The machine-wide registrations: components.reg in the trusted folder.
std::string componentsFile();

// What a registration names, which decides how a path given for it is checked.
enum class ComponentKind {
    Program,        // a program that is run (the encoder, the decoder programs)
    Library,        // a shared library that is loaded
    LibraryFolder,  // a folder that holds a library of a fixed name
};

// Where a registration is kept: its key path and value name, and what it names. The names of
// the command line map to the entries: a component name to its key's "Path"; "VoiceItLibrary"
// to the VoiceIt conversion library; "RealAudioFolder" to the folder of the Real Audio core
// library (the default value of its classes-root key).
struct ComponentEntry {
    std::string keyPath;
    std::string valueName;
    ComponentKind kind = ComponentKind::Program;
};
ComponentEntry componentEntry(std::string_view name);
// Letters, digits, '.', '_' and '-': the names a registration may have.
bool isComponentName(std::string_view name);

inline constexpr std::string_view kVoiceItLibraryName = "VoiceItLibrary";
inline constexpr std::string_view kRealAudioFolderName = "RealAudioFolder";
inline constexpr std::string_view kRealAudioFolderKey =
    "Software\\Classes\\Software\\RealNetworks\\Preferences\\DT_Common";
inline constexpr std::string_view kRealAudioLibraryName = "pnen3260.so";
inline constexpr std::string_view kVoiceItLibraryFallback = "SrPump.so";

// A value of components.reg; nothing when the file or the value is missing, or when the file
// fails the trust check: then it counts as registering nothing, `why` receives the reason, and
// the reason is written to standard error (once per process for each reason).
std::optional<std::string> machineComponentValue(std::string_view keyPath, std::string_view name,
                                                 std::string* why = nullptr);
// The registered value of an entry: machine-wide first, then, in an ordinary user's own
// processes, the user's hive when it belongs to that user alone.
std::optional<std::string> componentValue(const ComponentEntry& entry, std::string* why = nullptr);

// From now on this process uses machine-wide registrations only. The service calls this at its
// start; processes of root never use the user's registrations in any case.
void useMachineComponentsOnly();

enum class RegisterResult { Written, Refused, Failed };

// Stores a value (or, for nothing, removes it) in components.reg, for a caller who may own trusted
// files, under a lock with a limit; Refused (with the reason in `why`) for any other caller, or
// when the folder or the file there fails the trust check; Failed when it could not be written.
RegisterResult writeMachineComponentValue(std::string_view keyPath, std::string_view name,
                                          std::optional<std::string_view> value, std::string* why);
// The same for a component's "Path", and the removal of a component's registration; these
// do not check what the path names (checkComponentTarget does).
RegisterResult registerComponent(std::string_view name, std::string_view path,
                                 std::string* why = nullptr);
RegisterResult unregisterComponent(std::string_view name, std::string* why = nullptr);
// Stores a value in the user's hive, for that user's own processes.
RegisterResult writeUserComponentValue(std::string_view keyPath, std::string_view name,
                                       std::string_view value, std::string* why);

// Whether `path` is what the entry may name: an absolute path to an executable file for a
// program, to a loadable library for a library, to a folder holding the library for a folder.
bool checkComponentTarget(const ComponentEntry& entry, const std::string& path, std::string* why);

}  // namespace aircaster
