#pragma once
// One-line notices on the service's standard error, for a person watching a service that runs
// but does not work: the port is taken, a sound device cannot be opened, the encoder component
// is missing. The activity log keeps its own lines; these are printed beside them, once per
// episode (the caller decides what an episode is), and only when the service role turned them
// on, so a desktop process or a test prints nothing.
#include <cstdarg>

namespace aircaster {

void setServiceNotices(bool on);
bool serviceNoticesOn();
// Prints "aircaster: " and the formatted text on one line; at most 511 characters of text,
// with control characters written visibly escaped.
void serviceNotice(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace aircaster
