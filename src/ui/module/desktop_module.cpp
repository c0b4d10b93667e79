// The desktop window's module: loaded by a desktop start of the program, which hands over its
// start decision and the release of its start-up lock.
#include "shell/desktop_role.h"
#include "ui/desktop_start.h"

extern "C" __attribute__((visibility("default"))) int aircasterRunDesktop(
    const aircaster::StartDecision* decision, void (*releaseLock)()) {
    return aircaster::runDesktopWindow(*decision, releaseLock);
}
