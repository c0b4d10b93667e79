#pragma once
// The service role without a service manager: the engine runs in the foreground until the
// process is told to stop.

namespace aircaster {

// Starts the engine and serves until SIGTERM or SIGINT (the engine is stopped, then 0 is
// returned); SIGHUP restarts the engine with the settings as they are now. Every log line
// also goes to standard error, with the service's notices ("listening on port N" once the
// port is bound). 2 when the signals cannot be watched.
int runServiceRole();

}  // namespace aircaster
