// Entry point of the aircaster program: the command line and the program file choose the role.
#include "install/install_roles.h"
#include "platform/control_signals.h"
#include "shell/desktop_role.h"
#include "shell/entry_point.h"

int main(int argc, char** argv) {
    // Before anything can start a thread: the service and the desktop take these signals from
    // a descriptor, and a thread that let them through (the start-up lock's holder, a
    // library's) would be where one arrives and ends the process.
    aircaster::blockControlSignals();
    aircaster::installDesktopRole();
    aircaster::installInstallRoles();
    return aircaster::runEntryPoint(argc, argv);
}
