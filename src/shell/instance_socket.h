#pragma once
// The per-user socket of a running desktop process: a second start of the program finds the
// first one's window through it and asks it to show itself, an installer asks it to exit. It
// lives in the user's private temporary folder (mode 0700), so only the same user reaches it.
#include <optional>
#include <string>

#include "platform/unique_fd.h"
#include "shell/instance_window.h"

namespace aircaster {

// The requests, numbered as the window messages they stand for.
enum class InstanceRequest : uint16_t { Exit = 1126, Show = 1128 };

struct InstanceMessage {
    InstanceRequest request;
    int arguments = 0;  // of a show request: the second start's argument count
};

std::string instanceSocketPath();

// The running desktop's end: listening at `path`; invalid when another live process listens.
UniqueFd listenForInstances(const std::string& path);
// Reads the one request a connected client sends; none when it sends something else or
// nothing within the time.
std::optional<InstanceMessage> readInstanceRequest(int client, int timeoutMs);

// Finds the desktop process that listens at the socket.
class SocketInstanceFinder : public InstanceWindowFinder {
public:
    explicit SocketInstanceFinder(std::string path = instanceSocketPath());
    std::unique_ptr<InstanceWindow> findInstanceWindow() override;

private:
    std::string path_;
};

}  // namespace aircaster
