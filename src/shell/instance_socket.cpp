/*
 * Carries show and exit requests from one desktop process to another over a local socket, each as
 * a single pipe header. The finder connects once to see whether a process listens and hands out a
 * window object, which opens a new connection for each request. The listening side therefore also
 * accepts connections that send nothing, and readInstanceRequest gives no request for those.
 */
#include "shell/instance_socket.h"

#include "core/folders.h"
#include "platform/fd_io.h"
#include "platform/local_socket.h"
#include "shell/pipe_message.h"

namespace aircaster {

namespace {

constexpr std::string_view kSocketName = "Aircaster Desktop";
constexpr unsigned kSocketMode = 0600;
constexpr int kWriteLimitMs = 1000;

// The window of the first desktop process, over one connection per request.
class SocketInstanceWindow : public InstanceWindow {
public:
    explicit SocketInstanceWindow(std::string path) : path_(std::move(path)) {}
    void postShowRequest(int argumentCount) override { send(InstanceRequest::Show, argumentCount); }
    void postExitRequest() override { send(InstanceRequest::Exit, 0); }

private:
    // The listener may have gone since the window was found; the request is then dropped, and the
    // caller gets no sign of it.
    void send(InstanceRequest request, int value) {
        UniqueFd fd = connectLocalSocket(path_);
        if (!fd.valid()) return;
        PipeHeader header;
        header.type = static_cast<uint16_t>(request);
        header.value = static_cast<uint32_t>(value);
        const auto bytes = encodeHeader(header);
        writeAll(fd.get(), bytes, {.limitMs = kWriteLimitMs});
    }

    std::string path_;
};

}  // namespace

std::string instanceSocketPath() {
    return joinPath(temporaryFolder(), kSocketName);
}

UniqueFd listenForInstances(const std::string& path) {
    return listenLocalSocket(path, kSocketMode);
}

std::optional<InstanceMessage> readInstanceRequest(int client, int timeoutMs) {
    std::array<uint8_t, kPipeHeaderBytes> bytes{};
    // A connection that closes, fails or runs out of time before the whole header has come ends
    // here.
    if (readExact(client, bytes, {.limitMs = timeoutMs}) != FdResult::Done) return std::nullopt;
    const PipeHeader header = decodeHeader(bytes);
    if (header.magic != kPipeMagic) return std::nullopt;
    // The enum has a fixed underlying type, so the cast is valid for any 16-bit number; the test
    // after it lets only the two known requests through.
    const auto request = static_cast<InstanceRequest>(header.type);
    if (request != InstanceRequest::Exit && request != InstanceRequest::Show) return std::nullopt;
    return InstanceMessage{request, static_cast<int>(header.value)};
}

SocketInstanceFinder::SocketInstanceFinder(std::string path) : path_(std::move(path)) {}

std::unique_ptr<InstanceWindow> SocketInstanceFinder::findInstanceWindow() {
    // A window exists when a process listens: a connection is made and closed at once.
    if (!connectLocalSocket(path_).valid()) return nullptr;
    // The window gets its own copy of the path and does not depend on the finder's lifetime.
    return std::make_unique<SocketInstanceWindow>(path_);
}

}  // namespace aircaster
