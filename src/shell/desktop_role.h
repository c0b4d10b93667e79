#pragma once
// The desktop process's main routine: the main window, its log view and the engine host.
#include "shell/entry_point.h"

namespace aircaster {

// Runs the desktop until its main window closes; called holding the start-up lock, which it
// releases once the window stands. The exit code.
int runDesktop(const StartDecision& decision);

}  // namespace aircaster
