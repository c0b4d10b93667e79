#pragma once
// Unix-domain stream sockets at a path in the file system: the service's listening end and the
// clients that attach to it. Every descriptor is non-blocking and close-on-exec. A path longer
// than the socket address holds is reached through its folder's descriptor.
#include <optional>
#include <string>

#include "platform/account_ids.h"
#include "platform/unique_fd.h"

namespace aircaster {

// Why a connection was not made.
enum class LocalConnectError { None, Missing, Refused, Busy, Denied, Other };

// Listens at `path` with the file mode `mode` (connecting needs write permission). A socket file
// left behind by a process that ended is replaced; one that a live process listens on is not,
// and the call fails (an invalid descriptor).
UniqueFd listenLocalSocket(const std::string& path, unsigned mode);
// Accepts one waiting client; invalid when none waits, or on a failure (errno says which).
UniqueFd acceptLocalClient(int listening);
// Connects to `path`; invalid with the reason in `error` when no connection was made.
UniqueFd connectLocalSocket(const std::string& path, LocalConnectError* error = nullptr);
// Who listens at `path`: the credentials the kernel recorded when that process began to
// listen, read from a connection made to it (and closed at once). Nothing when no process
// accepts connections there.
struct LocalPeer {
    pid_t pid = 0;
    UserId uid = 0;
    GroupId gid = 0;
};
std::optional<LocalPeer> localSocketPeer(const std::string& path);
// Sizes the kernel's send and receive buffers of a connection.
void setLocalSocketBuffers(int fd, int bytes);

}  // namespace aircaster
