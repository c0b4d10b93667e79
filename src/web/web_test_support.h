#pragma once
// Helpers of the web tests: a worker thread running a given body, a collector of log lines,
// and a machine root with its log folder (the waits and sockets are the shared ones).
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/activity_log.h"
#include "core/worker_thread.h"
#include "platform/unique_fd.h"
#include "testing/socket_pair.h"
#include "testing/temp_folder.h"
#include "testing/wait_until.h"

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
        return waitUntil(
            [&] {
                for (const auto& l : lines()) {
                    if (l == line) return true;
                }
                return false;
            },
            limitMs, 10);
    }

private:
    std::mutex lock_;
    std::vector<std::string> lines_;
};

// A fresh machine root for the settings and data folders, removed at the end.
class TemporaryRoot {
public:
    TemporaryRoot() {
        setenv("AIRCASTER_ROOT", folder_.path().c_str(), 1);
        setLogFolderForTesting(folder_ / "logs");
    }
    ~TemporaryRoot() {
        setLogFolderForTesting("");
        unsetenv("AIRCASTER_ROOT");
    }
    const std::string& path() const { return folder_.path(); }

private:
    TempFolder folder_;
};

}  // namespace aircaster::testing
