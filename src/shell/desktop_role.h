#pragma once
// The desktop process's main routine: the main window, its log view and the engine host. The
// window system lives in a module of its own ("aircaster-desktop.so", where the install layout
// puts it), loaded only by a desktop start, so that the service role maps no part of it.
#include <string>

#include "core/install_layout.h"
#include "shell/entry_point.h"

namespace aircaster {

// The module's entry: runs the desktop; `releaseLock` releases this process's start-up lock
// once the window stands. The exit code.
using DesktopModuleEntry = int (*)(const StartDecision* decision, void (*releaseLock)());
constexpr const char* kDesktopModuleEntry = "aircasterRunDesktop";

// Installs the finder of a desktop process that runs already (the per-user socket), for the
// entry point's single-instance rule.
void installDesktopRole();

// Replaces the module's routine, for a program that links the window system itself.
using DesktopRunner = int (*)(const StartDecision& decision);
void setDesktopRunner(DesktopRunner runner);

// Whether a display to show a window on is named (DISPLAY, WAYLAND_DISPLAY or a Qt platform).
bool hasDisplay();

// Runs the desktop until its main window closes; called holding the start-up lock, which it
// releases once the window stands. 2, after a message, when there is no display or no module.
int runDesktop(const StartDecision& decision);

}  // namespace aircaster
