#pragma once
// aircasterctl restart, log and status: requests and log lines over the service's local socket, as
// a desktop window attaches to it.
namespace aircaster::ctl {

// restart: asks the running service to apply the settings, prints the log lines of the
// restart, and returns once the service has carried it out. 1 when no service runs.
int runRestartCommand(int argc, char** argv);
// log: prints the service's recent log lines, then each new one, until interrupted (0) or
// until the service goes away (1).
int runLogCommand(int argc, char** argv);
// status [--json]: the running service's figures (per stream: listeners now, peak, total,
// bytes sent, encoder restarts; the uptime and the recordings), as text or as the JSON of
// the web server's status page. 1 when no service runs or it does not answer.
int runStatusCommand(int argc, char** argv);

}  // namespace aircaster::ctl
