#pragma once
// The desktop role of the program: the window system's application, the main window with its
// log view and engine host, and the per-user socket through which a second start brings the
// first window forward.
#include "shell/entry_point.h"

namespace aircaster {

// Runs the desktop until its main window has gone; called holding the start-up lock, which
// `releaseLock` releases once the window stands.
int runDesktopWindow(const StartDecision& decision, void (*releaseLock)());

}  // namespace aircaster
