// Feeds arbitrary bytes to the request handling of the real routes, as a client that sends
// them and then closes its sending side.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/activity_log.h"
#include "core/folders.h"
#include "core/worker_thread.h"
#include "platform/unique_fd.h"
#include "web/request_handler.h"

namespace {

// The fuzzing thread stands in for a connection thread that is never asked to stop.
class FuzzConnection : public aircaster::WorkerThread {
protected:
    void run() override {}
};

constexpr size_t kLargestInput = 65536;

void prepareOnce() {
    static const bool ready = [] {
        char folder[] = "/tmp/aircaster-request-fuzz-XXXXXX";
        if (mkdtemp(folder) == nullptr) std::abort();
        setenv("AIRCASTER_ROOT", folder, 1);
        aircaster::setLogFolderForTesting(std::string(folder) + "/logs");
        std::ofstream(aircaster::sharedSubfolder("High") + "/a.mp3") << "high recording";
        std::ofstream(aircaster::sharedSubfolder("Low") + "/a.mp3") << "low recording";
        return true;
    }();
    (void)ready;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    prepareOnce();
    if (size > kLargestInput) return 0;
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) return 0;
    aircaster::UniqueFd server(fds[0]);
    aircaster::UniqueFd client(fds[1]);
    int bytes = 1 << 20;
    setsockopt(client.get(), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
    setsockopt(server.get(), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
    size_t sent = 0;
    while (sent < size) {
        ssize_t n = ::send(client.get(), data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0) return 0;
        sent += static_cast<size_t>(n);
    }
    shutdown(client.get(), SHUT_WR);
    aircaster::Joined<FuzzConnection> connection;
    aircaster::handleRequest(connection, server, aircaster::serverRoutes());
    return 0;
}
