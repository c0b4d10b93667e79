#pragma once
// The service role: the process's main thread is the control dispatcher, and the service's
// main routine runs on a thread of its own.

namespace aircaster {

// Runs the service until it is stopped: SIGTERM and SIGINT are the stop (and shutdown)
// control, SIGHUP applies changed settings. Every log line also goes to standard error, with
// the service's notices ("listening on port N" once the port is bound).
// 0 after a stop; 1 when another service process is running; 2 when the signals cannot be
// watched.
int runServiceRole();

}  // namespace aircaster
