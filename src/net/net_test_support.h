#pragma once
// Helpers of the net tests: a progress window that records what it is told and cancels on a
// condition, and a server on 127.0.0.1 that answers one connection with what a test scripts.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/progress_pump.h"

namespace aircaster::testing {

class RecordingBox : public MessageBox {
public:
    void showWarning(std::string_view title, std::string_view text) override {
        shown.push_back(std::string(title) + ": " + std::string(text));
    }
    std::vector<std::string> shown;
};

class TestWindow : public ProgressPump {
public:
    void setLine(int line, std::string_view text) override {
        if (line == 0 || line == 1) lines[line] = std::string(text);
    }
    void setProgress(double fraction) override {
        progress = fraction;
        ++progressCalls;
    }
    bool pumpMessages() override {
        ++pumps;
        if (!cancelled && cancelWhen && cancelWhen(*this)) cancelled = true;
        return cancelled;
    }
    PumpWait waitForHandleWithMessages(int fd, int timeoutMs) override {
        if (pumpMessages()) return PumpWait::Cancelled;
        return pollForHandle(fd, -1, timeoutMs);
    }
    MessageBox& messageBox() override { return box; }

    std::string lines[2];
    double progress = 0;
    int progressCalls = 0;
    int pumps = 0;
    bool cancelled = false;
    std::function<bool(const TestWindow&)> cancelWhen;
    RecordingBox box;
};

// Sends everything, ignoring a peer that has gone.
inline bool sendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Listens on 127.0.0.1 (a free port); each connection's request head is recorded and the
// connection handed to `serve`, then closed. `release()` wakes a serve that holds its connection
// (stalls) until the test is done with it.
class ScriptedServer {
public:
    explicit ScriptedServer(std::function<void(int fd, ScriptedServer&)> serve, int connections = 1)
        : serve_(std::move(serve)) {
        listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listen_, 8);
        socklen_t size = sizeof a;
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &size);
        port_ = ntohs(a.sin_port);
        if (pipe(release_) != 0) release_[0] = release_[1] = -1;
        thread_ = std::thread([this, connections] {
            for (int i = 0; i < connections; ++i) {
                const int fd = accept(listen_, nullptr, nullptr);
                if (fd < 0) return;
                std::string head;
                char c;
                while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536 &&
                       recv(fd, &c, 1, 0) == 1)
                    head.push_back(c);
                {
                    std::lock_guard<std::mutex> g(lock_);
                    requests_.push_back(head);
                }
                serve_(fd, *this);
                close(fd);
            }
        });
    }
    ~ScriptedServer() {
        release();
        shutdown(listen_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        close(listen_);
        close(release_[0]);
        close(release_[1]);
    }
    int port() const { return port_; }
    std::string url(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }
    std::vector<std::string> requests() {
        std::lock_guard<std::mutex> g(lock_);
        return requests_;
    }
    void release() {
        if (!released_) {
            released_ = true;
            (void)!write(release_[1], "x", 1);
        }
    }
    // Holds the connection until released (at most `limitMs`).
    void waitForRelease(int limitMs = 60000) {
        pollfd p{release_[0], POLLIN, 0};
        poll(&p, 1, limitMs);
    }

private:
    std::function<void(int, ScriptedServer&)> serve_;
    int listen_ = -1;
    int port_ = 0;
    int release_[2] = {-1, -1};
    bool released_ = false;
    std::thread thread_;
    std::mutex lock_;
    std::vector<std::string> requests_;
};

}  // namespace aircaster::testing
