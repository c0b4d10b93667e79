#pragma once
// Helpers of the web tests: a worker thread running a given body, a collector of log lines,
// a machine root with its log folder (the waits and sockets are the shared ones), one request
// of the real routes answered over a socket pair, the parts of an answer, and stand-ins for
// firewalld's firewall-cmd first on PATH.
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/activity_log.h"
#include "core/worker_thread.h"
#include "platform/unique_fd.h"
#include "testing/files.h"
#include "testing/socket_pair.h"
#include "testing/standard_error.h"
#include "testing/temp_folder.h"
#include "testing/wait_until.h"
#include "web/request_handler.h"
#include "web/route_table.h"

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

// Sends `request` to a connection thread running the server's routes and returns the whole
// answer, read until the server shuts its side.
inline std::string exchangeRequest(const std::string& request) {
    SocketPair pair;
    BodyThread connection([&](const WorkerThread& self) {
        handleRequest(self, pair.a, serverRoutes());
        pair.a.reset();
    });
    connection.start(0);
    writeAll(pair.b.get(), request);
    std::string answer = readToEnd(pair.b.get(), 10000);
    pair.b.reset();
    connection.stop(5000);
    return answer;
}

// A GET of `target` (path and query) with the given header lines, each ending in CR LF.
inline std::string getRequest(const std::string& target, const std::string& headers = "") {
    return "GET " + target + " HTTP/1.0\r\n" + headers + "\r\n";
}

// An answer taken apart: its status line, its header lines in order, and its body.
struct ParsedAnswer {
    std::string status;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool complete = false;  // the head ended with its blank line

    // The value of the header `name` (compared exactly), empty when absent.
    std::string header(const std::string& name) const {
        for (const auto& [n, v] : headers) {
            if (n == name) return v;
        }
        return {};
    }
    bool has(const std::string& name) const {
        for (const auto& h : headers) {
            if (h.first == name) return true;
        }
        return false;
    }
};

inline ParsedAnswer parseAnswer(const std::string& answer) {
    ParsedAnswer parsed;
    size_t end = answer.find("\r\n\r\n");
    std::string head = answer.substr(0, end);
    if (end != std::string::npos) {
        parsed.complete = true;
        parsed.body = answer.substr(end + 4);
    }
    size_t at = 0;
    bool first = true;
    while (at <= head.size()) {
        size_t next = head.find("\r\n", at);
        std::string line =
            head.substr(at, next == std::string::npos ? std::string::npos : next - at);
        if (first) {
            parsed.status = line;
            first = false;
        } else if (!line.empty()) {
            size_t colon = line.find(": ");
            parsed.headers.emplace_back(line.substr(0, colon),
                                        colon == std::string::npos ? "" : line.substr(colon + 2));
        }
        if (next == std::string::npos) break;
        at = next + 2;
    }
    return parsed;
}

// A stand-in for firewalld's firewall-cmd, first on PATH for one test: it answers --state as
// a running or stopped firewalld does, writes down every other call's arguments, and ends
// the openings with the status chosen.
class FirewallCmdStandIn {
public:
    FirewallCmdStandIn(bool running, int openStatus = 0) {
        const char* path = getenv("PATH");
        savedPath_ = path ? path : "";
        const std::string script = folder_ / "firewall-cmd";
        std::ofstream out(script);
        out << "#!/bin/sh\n"
            << "if [ \"$1\" = --state ]; then\n"
            << (running ? "  echo running; exit 0\n" : "  echo 'not running'; exit 252\n") << "fi\n"
            << "echo \"$*\" >> '" << calls_ << "'\n"
            << "exit " << openStatus << "\n";
        out.close();
        setMode(script, 0755);
        setenv("PATH", (folder_.path() + ":" + savedPath_).c_str(), 1);
    }
    ~FirewallCmdStandIn() { setenv("PATH", savedPath_.c_str(), 1); }
    FirewallCmdStandIn(const FirewallCmdStandIn&) = delete;
    FirewallCmdStandIn& operator=(const FirewallCmdStandIn&) = delete;

    // The arguments of each call but --state, in order.
    std::vector<std::string> calls() const {
        std::vector<std::string> lines;
        std::ifstream in(calls_);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

private:
    TempFolder folder_;
    std::string calls_ = folder_ / "calls.txt";
    std::string savedPath_;
};

// PATH without any firewall-cmd for one test.
class NoFirewallCmd {
public:
    NoFirewallCmd() {
        const char* path = getenv("PATH");
        savedPath_ = path ? path : "";
        setenv("PATH", folder_.path().c_str(), 1);
    }
    ~NoFirewallCmd() { setenv("PATH", savedPath_.c_str(), 1); }

private:
    TempFolder folder_;
    std::string savedPath_;
};

}  // namespace aircaster::testing
