#include "shell/pipe_server.h"

#include <cerrno>

#include "platform/fd_io.h"
#include "platform/file_system.h"
#include "platform/local_socket.h"
#include "shell/desktop_client.h"
#include "shell/pipe_message.h"

namespace aircaster {

namespace {

// A pause after a failed accept (no descriptors left, say) before the next try.
constexpr int kAcceptRetryMs = 50;

}  // namespace

PipeServer::PipeServer(std::string path, std::function<void()> restart)
    : path_(std::move(path)), restart_(std::move(restart)) {}

PipeServer::~PipeServer() {
    clients_.stopAll();
    closePipeInstance();
}

bool PipeServer::createPipeInstance() {
    listening_ = listenLocalSocket(path_, kPipeMode);
    return listening_.valid();
}

void PipeServer::closePipeInstance() {
    if (!listening_.valid()) return;
    listening_.reset();
    removeFile(path_);
}

void PipeServer::run() {
    // Without a socket the service still serves listeners; this thread then only waits for
    // the stop, which is what ends the service.
    while (listening_.valid()) {
        if (waitForObjectOrStop(listening_.get(), kFdReadable, -1) != WaitResult::Ready) break;
        UniqueFd fd = acceptLocalClient(listening_.get());
        if (!fd.valid()) {
            if (errno != EAGAIN && errno != ECONNABORTED &&
                waitForEvent(stopEvent(), kAcceptRetryMs) != EventWait::TimedOut) {
                break;
            }
            continue;
        }
        // Each desktop costs a thread and a descriptor: past the limit a connection is closed
        // as soon as it is accepted.
        if (clients_.count() >= kMaxPipeClients) continue;
        setLocalSocketBuffers(fd.get(), kPipeBufferBytes);
        clients_.addAndStart(makeWorker<DesktopClient>(*this, std::move(fd)));
    }
    if (!listening_.valid()) waitForEvent(stopEvent(), -1);
    finished_.set();
}

void PipeServer::attach(DesktopClient* client) {
    std::lock_guard<std::mutex> guard(clientsLock_);
    client->nextAttached_ = attached_;
    client->attachedAt_ = linesLogged_;
    attached_ = client;
}

void PipeServer::detach(DesktopClient* client) {
    std::lock_guard<std::mutex> guard(clientsLock_);
    for (DesktopClient** link = &attached_; *link; link = &(*link)->nextAttached_) {
        if (*link == client) {
            *link = client->nextAttached_;
            client->nextAttached_ = nullptr;
            return;
        }
    }
}

int PipeServer::attachedCount() {
    std::lock_guard<std::mutex> guard(clientsLock_);
    int n = 0;
    for (DesktopClient* c = attached_; c; c = c->nextAttached_) ++n;
    return n;
}

void PipeServer::forwardLogLine(std::string_view timeText, std::string_view message, bool error) {
    std::vector<uint8_t> line = encodeLogLine(timeText, message, error);
    std::lock_guard<std::mutex> guard(clientsLock_);
    for (DesktopClient* c = attached_; c; c = c->nextAttached_) c->queue(line);
    history_.push_back(std::move(line));
    if (history_.size() > kHistoryLines) history_.pop_front();
    ++linesLogged_;
}

size_t PipeServer::queueHistory(DesktopClient& client, uint64_t before) {
    // history_ holds the lines numbered linesLogged_ - size ... linesLogged_ - 1.
    uint64_t first = linesLogged_ - history_.size();
    size_t i = 0;
    for (; i < history_.size() && first + i < before; ++i) client.queue(history_[i]);
    return i;
}

}  // namespace aircaster
