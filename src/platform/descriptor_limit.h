#pragma once
// The process's limit on open descriptors. Each listener holds a socket, and a connection
// thread also its stop event; the usual soft limit of 1024 would end a server long before the
// hard limit the system allows.

namespace aircaster {

// Raises the soft descriptor limit to the hard limit; false when that was refused.
bool raiseDescriptorLimit();

}  // namespace aircaster
