// The desktop window's module: loaded by a desktop start of the program, which hands over its
// start decision and the release of its start-up lock; and by the installer, for its wizard.
#include "shell/desktop_role.h"
#include "ui/desktop_start.h"
#include "ui/setup_wizard.h"

extern "C" __attribute__((visibility("default"))) int aircasterRunDesktop(
    const aircaster::StartDecision* decision, void (*releaseLock)()) {
    return aircaster::runDesktopWindow(*decision, releaseLock);
}

extern "C" __attribute__((visibility("default"))) int aircasterRunInstaller(
    aircaster::InstallerStart* start) {
    return aircaster::runSetupWizard(*start);
}
