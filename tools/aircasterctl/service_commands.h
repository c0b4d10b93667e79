#pragma once
// aircasterctl service install|enable|disable|remove|start|stop|status, and startup [CHOICE]:
// the service on the machine's service manager and the five start-up choices.
namespace aircaster::ctl {

// argv[0] is the command name.
int runServiceCommand(int argc, char** argv);
int runStartupCommand(int argc, char** argv);

}  // namespace aircaster::ctl
