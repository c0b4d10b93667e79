#pragma once
// Helpers of the web tests: a worker thread running a given body, socket pairs, and a
// collector of log lines.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/activity_log.h"
#include "core/worker_thread.h"
#include "platform/unique_fd.h"

namespace aircaster::testing {

// A worker whose body is a function; not started, it is a thread that is never stopped.
class BodyWorker : public WorkerThread {
public:
    explicit BodyWorker(std::function<void(const WorkerThread&)> body = {})
        : body_(std::move(body)) {}

protected:
    void run() override {
        if (body_) body_(*this);
    }
    const char* threadName() const override { return "test-body"; }

private:
    std::function<void(const WorkerThread&)> body_;
};
using BodyThread = Joined<BodyWorker>;

// Two connected stream sockets, both non-blocking.
struct SocketPair {
    UniqueFd a, b;
    SocketPair() {
        int fds[2] = {-1, -1};
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) == 0) {
            a.reset(fds[0]);
            b.reset(fds[1]);
        }
    }
};

inline long long millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

// Polls `condition` every 5 ms; false when it is still unmet after limitMs.
inline bool waitUntil(const std::function<bool()>& condition, int limitMs) {
    auto start = std::chrono::steady_clock::now();
    while (!condition()) {
        if (millisecondsSince(start) > limitMs) return false;
        usleep(5000);
    }
    return true;
}

// Writes all of `text`, waiting while the socket is full (at most limitMs in all).
inline bool writeAll(int fd, std::string_view text, int limitMs = 5000) {
    auto start = std::chrono::steady_clock::now();
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        if (millisecondsSince(start) > limitMs) return false;
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, 50);
    }
    return true;
}

// Reads until the peer closes or shuts down its sending side, or limitMs passes.
inline std::string readToEnd(int fd, int limitMs = 5000) {
    std::string out;
    auto start = std::chrono::steady_clock::now();
    char buffer[4096];
    while (millisecondsSince(start) < limitMs) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            out.append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            break;
        }
    }
    return out;
}

// Collects the log lines of this process while it exists.
class LogCollector : public LogDisplay {
public:
    LogCollector() { setLogDisplay(this); }
    ~LogCollector() override { setLogDisplay(nullptr); }
    void showLogEntry(std::string_view, std::string_view message, bool error) override {
        std::lock_guard<std::mutex> guard(lock_);
        lines_.push_back((error ? "!" : "") + std::string(message));
    }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> guard(lock_);
        return lines_;
    }
    // Waits up to limitMs for a line equal to `line` ("!" in front for an error line).
    bool waitFor(const std::string& line, int limitMs = 3000) {
        auto start = std::chrono::steady_clock::now();
        do {
            for (const auto& l : lines()) {
                if (l == line) return true;
            }
            usleep(10000);
        } while (millisecondsSince(start) < limitMs);
        return false;
    }

private:
    std::mutex lock_;
    std::vector<std::string> lines_;
};

// A fresh machine root for the settings and data folders, removed at the end.
class TemporaryRoot {
public:
    TemporaryRoot() {
        char pattern[] = "/tmp/aircaster-web-test-XXXXXX";
        const char* made = mkdtemp(pattern);
        path_ = made ? made : "";
        setenv("AIRCASTER_ROOT", path_.c_str(), 1);
        setLogFolderForTesting(path_ + "/logs");
    }
    ~TemporaryRoot() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
        unsetenv("AIRCASTER_ROOT");
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Descriptors open in this process.
inline int openDescriptorCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

}  // namespace aircaster::testing
