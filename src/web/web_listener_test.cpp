#include "web/web_listener.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/folders.h"
#include "core/settings.h"
#include "live/live_source.h"
#include "live/running_sources.h"
#include "platform/stream_socket.h"
#include "platform/tcp_socket.h"
#include "testing/loopback_tcp.h"
#include "web/request_handler.h"
#include "web/stream_endpoint.h"
#include "web/web_test_support.h"

namespace aircaster {
namespace {

using testing::LogCollector;
using testing::msSince;
using testing::TemporaryRoot;
using testing::waitUntil;
using Clock = std::chrono::steady_clock;

using testing::freeLoopbackPort;

UniqueFd connectTo(int port) {
    return testing::connectLoopback(port);
}

// Threads of this process. A sanitizer runtime may start a helper thread of its own with the
// first thread the process makes (ThreadSanitizer does); one thread started and joined first
// makes sure it is counted in every figure alike. A joined thread stays listed until the
// kernel has released it, which on a busy machine comes a while after the join: the first
// count waits for that, or it would count one thread too many.
int threadCount() {
    static const bool runtimeThreadsStarted = [] {
        pid_t tid = 0;
        std::thread([&tid] { tid = gettid(); }).join();
        const std::string task = "/proc/self/task/" + std::to_string(tid);
        waitUntil([&] { return !std::filesystem::exists(task); }, 5000);
        return true;
    }();
    (void)runtimeThreadsStarted;
    int n = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

class WebListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        port = freeLoopbackPort();
        writeInt("WebAccess", "ServerPort", port);
    }
    void startListening() {
        web.startWebServer();
        ASSERT_TRUE(waitUntil([&] { return web.listening(); }, 2000));
    }
    // One request on a new connection; the whole answer.
    std::string request(const std::string& text) {
        UniqueFd s = connectTo(port);
        if (!s.valid()) return "<no connection>";
        testing::writeAll(s.get(), text);
        return testing::readToEnd(s.get(), 5000);
    }
    TemporaryRoot root;
    LogCollector log;
    int port = 0;
    Joined<WebListener> web;
};

TEST_F(WebListenerTest, ServesOnTheConfiguredPortAndCountsStarts) {
    int before = webStartCount();
    startListening();
    EXPECT_EQ(webStartCount(), before + 1);
    EXPECT_EQ(web.configuredPort(), port);
    EXPECT_EQ(request("GET /nothing HTTP/1.0\r\n\r\n"), kStatusNotFound);
    // Every route answers through the listener.
    for (const char* path : {"/", "/aircaster.m3u", "/aircaster.rss", "/asxbanner.jpg"}) {
        std::string answer = request(std::string("GET ") + path + " HTTP/1.0\r\n\r\n");
        EXPECT_EQ(answer.substr(0, kStatusOk.size()), kStatusOk) << path;
    }
    EXPECT_EQ(request("get / HTTP/1.0\r\n\r\n"), kStatusNotImplemented);

    // A start with a new port moves the listener.
    int second = freeLoopbackPort();
    writeInt("WebAccess", "ServerPort", second);
    web.startWebServer();
    EXPECT_EQ(webStartCount(), before + 2);
    EXPECT_EQ(web.configuredPort(), second);
    int old = port;
    port = second;
    ASSERT_TRUE(waitUntil([&] { return web.listening(); }, 2000));
    EXPECT_EQ(request("GET /x HTTP/1.0\r\n\r\n"), kStatusNotFound);
    EXPECT_FALSE(connectTo(old).valid());
}

TEST_F(WebListenerTest, SilentAndStalledClientsDelayNobody) {
    std::ofstream(sharedSubfolder("High") + "/big.mp3") << std::string(8 << 20, 'b');
    startListening();
    std::vector<UniqueFd> bad;
    for (int i = 0; i < 20; ++i) bad.push_back(connectTo(port));  // connect, send nothing
    for (int i = 0; i < 5; ++i) {  // ask for a big file, never read it
        UniqueFd s = connectTo(port);
        testing::setReceiveBuffer(s.get(), 4096);
        testing::writeAll(s.get(), "GET /aircaster.mp3?src=fbig HTTP/1.0\r\n\r\n");
        bad.push_back(std::move(s));
    }
    auto start = Clock::now();
    EXPECT_EQ(request("GET /nothing HTTP/1.0\r\n\r\n"), kStatusNotFound);
    // Far below the 3 s a silent client holds its own connection (the bound leaves room for
    // a loaded machine under the sanitizers).
    EXPECT_LT(msSince(start), 1000);
}

TEST_F(WebListenerTest, StopEndsEveryConnectionAndLeavesNoSocket) {
    Joined<LiveSource> source;
    source.highEncoder().startEncoder(56);
    LiveSources sources{};
    sources[0] = &source;
    setRunningSources(&sources);
    std::ofstream(sharedSubfolder("High") + "/big.mp3") << std::string(8 << 20, 'b');
    int descriptorsBefore = testing::openDescriptorCount();
    int threadsBefore = threadCount();
    startListening();

    std::vector<UniqueFd> clients;
    for (int i = 0; i < 10; ++i) {  // live listeners waiting for chunks
        clients.push_back(connectTo(port));
        testing::writeAll(clients.back().get(), "GET /aircaster.mp3 HTTP/1.0\r\n\r\n");
    }
    for (int i = 0; i < 3; ++i) {  // file listeners that stopped reading
        clients.push_back(connectTo(port));
        testing::writeAll(clients.back().get(), "GET /aircaster.mp3?src=fbig HTTP/1.0\r\n\r\n");
    }
    for (int i = 0; i < 3; ++i) clients.push_back(connectTo(port));  // sending nothing
    // The live listeners' sockets go to the stream loop, the others keep their threads.
    ASSERT_TRUE(
        waitUntil([&] { return web.streamCount() == 10 && web.connectionCount() == 6; }, 3000))
        << web.streamCount() << " streams, " << web.connectionCount() << " connections";
    ASSERT_TRUE(waitUntil(
        [&] {
            int n = 0;
            for (const auto& l : log.lines()) n += l == "Streaming Aircaster Live 1 (64 kpbs)";
            return n == 10;
        },
        3000));

    auto start = Clock::now();
    web.stopWebServer();
    EXPECT_LT(msSince(start), 1500);  // not the 3 s or 5 s of a waiting connection
    EXPECT_EQ(web.connectionCount(), 0);
    EXPECT_EQ(web.streamCount(), 0);
    int stopped = 0;
    for (const auto& l : log.lines()) stopped += l == "Streaming Aircaster Live 1 stopped";
    EXPECT_EQ(stopped, 10);
    for (auto& c : clients) {  // each sees its connection end
        std::string rest = testing::readToEnd(c.get(), 2000);
        (void)rest;
        char byte;
        EXPECT_EQ(receiveSome(c.get(), &byte, 1), 0);
    }
    clients.clear();
    EXPECT_FALSE(connectTo(port).valid());
    EXPECT_EQ(testing::openDescriptorCount(), descriptorsBefore);
    EXPECT_TRUE(waitUntil([&] { return threadCount() == threadsBefore; }, 1000));
    setRunningSources(nullptr);
}

// Many connections that end as soon as they start: live requests handed to the stream loops
// (spread over them) and unknown paths.
TEST_F(WebListenerTest, BurstOfShortConnections) {
    Joined<LiveSource> source;
    source.highEncoder().startEncoder(56);
    LiveSources sources{};
    sources[0] = &source;
    setRunningSources(&sources);
    startListening();
    std::vector<UniqueFd> clients;
    for (int i = 0; i < 300; ++i) {
        clients.push_back(connectTo(port));
        testing::writeAll(clients.back().get(), i % 2 ? "GET /aircaster.mp3 HTTP/1.0\r\n\r\n"
                                                      : "GET /nothing HTTP/1.0\r\n\r\n");
    }
    for (size_t i = 0; i < clients.size(); i += 2) {
        EXPECT_EQ(testing::readToEnd(clients[i].get(), 5000), kStatusNotFound) << i;
    }
    ASSERT_TRUE(waitUntil([&] { return web.streamCount() == 150; }, 5000)) << web.streamCount();
    web.stopWebServer();
    EXPECT_EQ(web.streamCount(), 0);
    setRunningSources(nullptr);
}

TEST_F(WebListenerTest, PortHeldByAnotherProgramIsNotAnError) {
    UniqueFd other = listenTcp(static_cast<uint16_t>(port), 5);
    ASSERT_TRUE(other.valid());
    // The listener's own report of its first setup says the port could not be had.
    std::atomic<bool> refused{false};
    web.setListenObserver([&](const ListenReport& r) {
        if (!r.listening) refused = true;
    });
    web.startWebServer();
    ASSERT_TRUE(waitUntil([&] { return refused.load(); }, 5000));
    EXPECT_FALSE(web.listening());
    EXPECT_TRUE(web.running());  // waiting to try again
    auto start = Clock::now();
    web.stopWebServer();  // the 30 s retry wait ends at once
    EXPECT_LT(msSince(start), 1000);
    web.setListenObserver(nullptr);
}

}  // namespace
}  // namespace aircaster
