// The desktop window's module: loaded by a desktop start of the program, which hands over its
// start decision and the release of its start-up lock; by the installer, for its wizard; and by
// the uninstaller, for its question.
#include "shell/desktop_role.h"
#include "ui/desktop_start.h"
#include "ui/setup_wizard.h"
#include "ui/uninstall_question.h"

extern "C" __attribute__((visibility("default"))) int aircasterRunDesktop(
    const aircaster::StartDecision* decision, void (*releaseLock)()) {
    return aircaster::runDesktopWindow(*decision, releaseLock);
}

extern "C" __attribute__((visibility("default"))) int aircasterRunInstaller(
    aircaster::InstallerStart* start) {
    return aircaster::runSetupWizard(*start);
}

extern "C" __attribute__((visibility("default"))) int aircasterAskUninstall(const char* title,
                                                                            const char* text) {
    return aircaster::runUninstallQuestion(title, text);
}
