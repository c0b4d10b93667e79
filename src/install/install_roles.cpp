/*
 * Passes two function addresses to the entry point's setters; neither routine is called here.
 */
#include "install/install_roles.h"

#include "install/run_installer.h"
#include "install/uninstall_all.h"
#include "shell/entry_point.h"

namespace aircaster {

void installInstallRoles() {
    setInstallerRunner(&runInstaller);
    setUninstallerRunner(&runUninstaller);
}

}  // namespace aircaster
