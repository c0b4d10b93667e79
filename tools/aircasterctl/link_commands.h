#pragma once
// aircasterctl restart and log: requests and log lines over the service's local socket, as a
// desktop window attaches to it.
namespace aircaster::ctl {

// restart: asks the running service to apply the settings, prints the log lines of the
// restart, and returns once the service has carried it out. 1 when no service runs.
int runRestartCommand(int argc, char** argv);
// log: prints the service's recent log lines, then each new one, until interrupted (0) or
// until the service goes away (1).
int runLogCommand(int argc, char** argv);

}  // namespace aircaster::ctl
