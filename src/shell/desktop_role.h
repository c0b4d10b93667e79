#pragma once
// The desktop process's main routine: the main window, its log view and the engine host. The
// window system's part is installed by the program (it links the user interface); the shell
// itself has no window system.
#include "shell/entry_point.h"

namespace aircaster {

using DesktopRunner = int (*)(const StartDecision& decision);

// Installs the routine that runs the desktop; the program does so before its entry point.
void setDesktopRunner(DesktopRunner runner);

// Runs the desktop until its main window closes; called holding the start-up lock, which it
// releases once the window stands. The exit code.
int runDesktop(const StartDecision& decision);

}  // namespace aircaster
