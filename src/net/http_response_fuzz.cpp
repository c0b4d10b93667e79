// Feeds arbitrary bytes to the response reader of downloads, as a server that sends them and
// then closes the connection; the body goes into a file that is removed afterwards.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/message_box.h"
#include "core/progress_pump.h"
#include "net/http_client.h"

namespace {

// A socket buffer holds this much, so the whole answer is written before it is read.
constexpr size_t kLargestInput = 100000;

class SilentBox : public aircaster::MessageBox {
public:
    void showWarning(std::string_view, std::string_view) override {}
};

const std::string& folder() {
    static const std::string path = [] {
        char made[] = "/tmp/aircaster-response-fuzz-XXXXXX";
        if (mkdtemp(made) == nullptr) std::abort();
        return std::string(made);
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kLargestInput) return 0;
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0) std::abort();
    const int buffer = 1 << 20;
    setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    size_t sent = 0;
    while (sent < size) {
        const ssize_t n = send(fds[1], data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0) std::abort();
        sent += static_cast<size_t>(n);
    }
    close(fds[1]);
    SilentBox box;
    aircaster::HiddenProgress window(box);
    const std::string path = folder() + "/body";
    const aircaster::TaskResult result = aircaster::receiveResponseToFile(window, fds[0], path);
    if (result != aircaster::TaskResult::Done && access(path.c_str(), F_OK) == 0) std::abort();
    unlink(path.c_str());
    close(fds[0]);
    return 0;
}
