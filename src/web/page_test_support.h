#pragma once
// Helpers of the page tests: one request of the real routes answered over a socket pair,
// with the settings and data folders in a fresh temporary root.
#include <fstream>
#include <string>

#include "core/core_test_env.h"
#include "web/request_handler.h"
#include "web/route_table.h"
#include "web/test_support.h"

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

inline void writeFileBytes(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary);
    out << data;
}

}  // namespace aircaster::testing
