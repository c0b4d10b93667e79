#pragma once
// The desktop role of the program: the window system's application, the main window with its
// log view and engine host, and the per-user socket through which a second start brings the
// first window forward.
#include "shell/entry_point.h"

namespace aircaster {

// Installs the desktop into the program's start: the routine that runs it, and the finder of
// a desktop process that already runs. Called by the program before its entry point.
void installDesktopRole();

// Runs the desktop until its main window has gone; called holding the start-up lock, which it
// releases once the window stands. 2 when there is no display to show the window on.
int runDesktopWindow(const StartDecision& decision);

}  // namespace aircaster
