#pragma once
// The program's entry point: the command line and the last four bytes of the program file
// choose the process's role.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace aircaster {

// The role markers, the last four bytes (little-endian) of a program file: an install package,
// the uninstaller copy, and an installed program.
constexpr uint32_t kInstallerMagic = 0x0F0FF0F0;
constexpr uint32_t kUninstallerMagic = 0xF0F00F0F;
constexpr uint32_t kInstalledMarker = 0;
// How long a start at log-on waits for a service that the system starts at boot.
constexpr int kLogonWaitMs = 9000;

constexpr std::string_view kCorruptPackageTitle = "Install Error";
constexpr std::string_view kCorruptPackageText =
    "Installation file corrupt.\n\nA checksum error was detected in your install file, please "
    "redownload file and install again.";

// Help and Version print the usage or the version and end; they need no display.
enum class Role { Service, Installer, Uninstaller, CorruptPackage, Desktop, Help, Version };

// What "--help" prints.
constexpr std::string_view kUsageText =
    "usage: aircaster [-service | -logon | --help | --version]\n"
    "  (nothing)   open the desktop window: it attaches to the running service, or runs the\n"
    "              server itself; needs a display\n"
    "  -service    run the server without a window, as the system's service\n"
    "  -logon      the start at log-on: the window starts hidden in the notification area\n"
    "  --help      print this text\n"
    "  --version   print the program's version\n"
    "Settings, recordings and the service from the command line: aircasterctl --help\n";

struct StartDecision {
    Role role = Role::Desktop;
    bool waitForService = false;  // "-logon" alone, with the service meant to start at boot
    bool hidden = false;          // the window starts hidden ("-logon", whatever follows)
};

// The decision for the arguments (argument 0 the program's path), the file's trailer magic and
// the "Enabled" setting of the service. A program file without the install package's marker
// whose name holds "setup" is a package that lost its trailer; the whole file name counts, as
// a program here has no extension and a package's name carries its version's dots
// ("aircaster-1.01-setup").
StartDecision decideStart(std::span<const std::string> args, uint32_t magic, bool serviceEnabled);
// The role marker: the last four bytes of a file as a little-endian number; 0 when it cannot
// be read.
uint32_t readRoleMarker(const std::string& path);

// The installer's and the uninstaller's routines live above this room; the program hands them
// over before it runs the entry point. Each gets the arguments and returns the exit code; a
// role without one says that it is not built.
using InstallRoleRunner = int (*)(std::span<const std::string> args);
void setInstallerRunner(InstallRoleRunner runner);
void setUninstallerRunner(InstallRoleRunner runner);

// Runs the role; the process's exit code.
int runEntryPoint(int argc, char** argv);

}  // namespace aircaster
