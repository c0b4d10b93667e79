#pragma once
// Helpers of the net tests: a progress window that records what it is told and cancels on a
// condition, and a server on 127.0.0.1 that answers one connection with what a test scripts.
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/progress_pump.h"
#include "platform/fd_io.h"
#include "platform/process.h"
#include "platform/unique_fd.h"
#include "testing/loopback_tcp.h"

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
    FdLimits limits;
    limits.socket = true;
    return ::aircaster::writeAll(fd, data, limits) == FdResult::Done;
}

// Listens on 127.0.0.1 (a free port); each connection's request head is recorded and the
// connection handed to `serve`, then closed. `release()` wakes a serve that holds its connection
// (stalls) until the test is done with it.
class ScriptedServer {
public:
    explicit ScriptedServer(std::function<void(int fd, ScriptedServer&)> serve, int connections = 1)
        : serve_(std::move(serve)) {
        listen_ = listenLoopback(port_);
        release_.open();
        thread_ = std::thread([this, connections] {
            for (int i = 0; i < connections; ++i) {
                UniqueFd connection = acceptConnection(listen_.get());
                if (!connection.valid()) return;
                const int fd = connection.get();
                std::string head;
                uint8_t c = 0;
                while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536 &&
                       readExact(fd, std::span<uint8_t>(&c, 1)) == FdResult::Done)
                    head.push_back(static_cast<char>(c));
                {
                    std::lock_guard<std::mutex> g(lock_);
                    requests_.push_back(head);
                }
                serve_(fd, *this);
            }
        });
    }
    ~ScriptedServer() {
        release();
        stopListening(listen_.get());
        if (thread_.joinable()) thread_.join();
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
            (void)::aircaster::writeAll(release_.write.get(), "x");
        }
    }
    // Holds the connection until released (at most `limitMs`).
    void waitForRelease(int limitMs = 60000) { waitReadable(release_.read.get(), limitMs); }

private:
    std::function<void(int, ScriptedServer&)> serve_;
    UniqueFd listen_;
    int port_ = 0;
    ChildPipe release_;
    bool released_ = false;
    std::thread thread_;
    std::mutex lock_;
    std::vector<std::string> requests_;
};

}  // namespace aircaster::testing
