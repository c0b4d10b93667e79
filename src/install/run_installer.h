#pragma once
// The install package's role: the files copied into the installation folder and the
// installation registered, with the two-page wizard of the desktop module when there is a
// display, or with lines on standard error when LQUIET is set and there is none.
#include <span>
#include <string>
#include <string_view>

#include "install/install_files.h"

namespace aircaster {

// Set (to anything) for an installation without questions: no licence page, no message boxes.
constexpr const char* kQuietVariable = "LQUIET";

// What the installer hands to the desktop module's wizard.
struct InstallerStart {
    const char* packagePath = nullptr;
    const char* folder = nullptr;
    bool quiet = false;
    bool installed = false;  // set by the wizard once the files are in place and registered
};
// The module's entry: runs the wizard; the exit code.
using InstallerModuleEntry = int (*)(InstallerStart* start);
constexpr const char* kInstallerModuleEntry = "aircasterRunInstaller";

// The installing page's work: the files, then the registration. Installed only when both
// were done.
InstallResult installAndRegister(const std::string& packagePath, const std::string& folder,
                                 InstallView& view);

// The install package's entry (argument 0 the package); the exit code: 0 installed, 1 not.
int runInstaller(std::span<const std::string> args);

}  // namespace aircaster
