#pragma once
// Helpers of the page tests: one request of the real routes answered over a socket pair,
// with the settings and data folders in a fresh temporary root.
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "testing/standard_error.h"
#include "testing/temp_folder.h"
#include "web/request_handler.h"
#include "web/route_table.h"
#include "web/web_test_support.h"

namespace aircaster::testing {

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

inline void writeFileBytes(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary);
    out << data;
}

}  // namespace aircaster::testing
