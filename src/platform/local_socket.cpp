/*
 * Opens both ends of Unix stream sockets named by a path: listening and accepting on one side,
 * connecting and asking who listens on the other. Listening and connecting both begin with
 * makeAddress, and the folder descriptor it may fill must stay open until the last call that uses
 * the address. Listening, accepted and connected sockets are non-blocking and close on exec.
 */
#include "platform/local_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace aircaster {

namespace {

constexpr int kBacklog = 64;

// The address of `path`. A path too long for the address is named through its folder's
// descriptor (/proc/self/fd/N/NAME), which `folder` then holds while the address is used.
bool makeAddress(const std::string& path, sockaddr_un& address, UniqueFd& folder) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::string name = path;
    // sun_path has 108 bytes on Linux and one is kept for the closing zero, so 107 characters fit
    // directly and 108 take the detour through the folder.
    if (path.size() >= sizeof address.sun_path) {
        size_t slash = path.rfind('/');
        if (slash == std::string::npos) return false;
        std::string parent = slash == 0 ? "/" : path.substr(0, slash);
        folder.reset(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!folder.valid()) return false;
        name = "/proc/self/fd/" + std::to_string(folder.get()) + "/" + path.substr(slash + 1);
        if (name.size() >= sizeof address.sun_path) return false;
    }
    // The zero that ends the name comes from the memset above.
    std::memcpy(address.sun_path, name.data(), name.size());
    return true;
}

UniqueFd newSocket() {
    return UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
}

bool bindTo(const UniqueFd& fd, const sockaddr_un& address) {
    return ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// True when a process accepts connections at `address`.
bool someoneListens(const sockaddr_un& address) {
    // Left blocking on purpose: with a full queue this connect waits, where a non-blocking one
    // would fail with EAGAIN and make a busy listener look gone.
    UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    return probe.valid() &&
           ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

LocalConnectError reasonOf(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return LocalConnectError::Missing;
        case ECONNREFUSED:
            return LocalConnectError::Refused;
        // A non-blocking connect to a Unix socket reports a full queue this way; it does not stay
        // in progress as TCP does.
        case EAGAIN:
            return LocalConnectError::Busy;
        case EACCES:
        case EPERM:
            return LocalConnectError::Denied;
        default:
            return LocalConnectError::Other;
    }
}

}  // namespace

UniqueFd listenLocalSocket(const std::string& path, unsigned mode) {
    sockaddr_un address{};
    UniqueFd folder;
    if (!makeAddress(path, address, folder)) return {};
    UniqueFd fd = newSocket();
    if (!fd.valid()) return {};
    if (!bindTo(fd, address)) {
        // A socket file nobody listens on is what a process that ended leaves behind.
        struct stat st {};
        // errno is read first, before lstat can overwrite it. Anything but a socket is left in
        // place, and a live listener sees the probe as a client that hangs up at once.
        bool stale = errno == EADDRINUSE && lstat(address.sun_path, &st) == 0 &&
                     S_ISSOCK(st.st_mode) && !someoneListens(address);
        if (!stale || unlink(address.sun_path) != 0 || !bindTo(fd, address)) return {};
    }
    // Until the mode is set the file has the process's default mode, which is never wider.
    if (chmod(address.sun_path, mode) != 0 || ::listen(fd.get(), kBacklog) != 0) return {};
    return fd;
}

UniqueFd acceptLocalClient(int listening) {
    for (;;) {
        int fd = ::accept4(listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        // Only an interrupted call is retried. With no client waiting, a listening socket from
        // listenLocalSocket fails with EAGAIN and gives an invalid descriptor.
        if (fd >= 0 || errno != EINTR) return UniqueFd(fd);
    }
}

UniqueFd connectLocalSocket(const std::string& path, LocalConnectError* error) {
    LocalConnectError reason = LocalConnectError::None;
    sockaddr_un address{};
    UniqueFd folder;
    UniqueFd fd;
    if (!makeAddress(path, address, folder)) {
        reason = LocalConnectError::Missing;
    } else if (!(fd = newSocket()).valid()) {
        reason = LocalConnectError::Other;
    } else {
        int r;
        do {
            r = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
        } while (r != 0 && errno == EINTR);
        if (r != 0) {
            // Read before reset, since closing the socket may change errno.
            reason = reasonOf(errno);
            fd.reset();
        }
    }
    if (error) *error = reason;
    return fd;
}

std::optional<LocalPeer> localSocketPeer(const std::string& path) {
    UniqueFd fd = connectLocalSocket(path);
    if (!fd.valid()) return std::nullopt;
    ucred credentials{};
    socklen_t size = sizeof credentials;
    // On the connecting side these are the ids the listener had when it called listen.
    if (getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return std::nullopt;
    return LocalPeer{credentials.pid, credentials.uid, credentials.gid};
}

void setLocalSocketBuffers(int fd, int bytes) {
    // Results are ignored, so the buffers stay as they were if the kernel refuses; Linux doubles
    // the value given and caps it at a system limit.
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

}  // namespace aircaster
