/*
 * Drives the engine through start, stop and restart with a fake web server and checks the exact
 * order of what happens. Log lines and web server calls go into one journal, so their order
 * relative to each other can be compared as a single list. Each test empties the journal after the
 * steps it does not care about and then compares what the next step added. The last test runs a
 * real source with a script as its encoder, to see that new settings reach it and that a connected
 * reader survives.
 */
#include "live/server.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/activity_log.h"
#include "live/live_test_support.h"

namespace aircaster {
namespace {

using testing::ScopedAircasterRoot;

// Everything that happened, in order: log lines as "log: TEXT", web server calls as "web: ...".
class Journal : public LogDisplay {
public:
    void showLogEntry(std::string_view, std::string_view message, bool) override {
        add("log: " + std::string(message));
    }
    // Takes the lock because the concurrent test has several threads logging at once; without it
    // the vector could be corrupted.
    void add(std::string entry) {
        std::lock_guard<std::mutex> guard(lock_);
        entries_.push_back(std::move(entry));
    }
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> guard(lock_);
        // Swaps in an empty list under the same lock, so an entry is returned by exactly one take
        // and the next one starts from here.
        return std::exchange(entries_, {});
    }

private:
    std::mutex lock_;
    std::vector<std::string> entries_;
};

// A web server that notes its calls and whether live streaming was visible to it then.
class FakeWebServer : public WebServerHost {
public:
    explicit FakeWebServer(Journal& journal) : journal_(journal) {}
    void startWebServer() override {
        // With no port stored this gives 85, which is why the first test expects "web: start 85".
        // The port changes only here, so configuredPort goes on giving the old one after the
        // setting is rewritten.
        port_ = readInt("WebAccess", "ServerPort", 85);
        journal_.add("web: start " + std::to_string(port_) + sourcesText());
    }
    void stopWebServer() override { journal_.add("web: stop" + sourcesText()); }
    int configuredPort() const override { return port_; }

private:
    // Evaluated at the moment of the call, so each entry records whether the sources were already
    // published or not yet withdrawn.
    std::string sourcesText() const { return runningSources() ? " (live)" : " (no live)"; }
    Journal& journal_;
    int port_ = 0;
};

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::useTestSoundDevices();
        setLogFolderForTesting(root / "logs");
        setLogDisplay(&journal);
        writeInt("Live", "Sources", 0);  // the order of steps is what these tests look at
    }
    void TearDown() override {
        // Detaches the journal before the fixture's members are destroyed. The servers are locals
        // of the test bodies, so they are gone by then and could still log while being destroyed.
        setLogDisplay(nullptr);
        setLogFolderForTesting("");
    }
    std::unique_ptr<Server> makeServer() {
        // The fake keeps a reference to the fixture's journal, which outlives every server made
        // here.
        return std::make_unique<Server>(std::make_unique<FakeWebServer>(journal));
    }

    ScopedAircasterRoot root;
    Journal journal;
};

using Lines = std::vector<std::string>;

TEST_F(ServerTest, StartAndStopRunInTheirOrderWithTheirLogLines) {
    auto server = makeServer();
    EXPECT_EQ(runningSources(), nullptr);
    server->startServer();
    EXPECT_EQ(journal.take(), (Lines{"log: Starting audio input", "log: Starting web server",
                                     "web: start 85 (live)"}));
    ASSERT_NE(runningSources(), nullptr);
    // The first and the last of the eight published pointers are compared with the server's own
    // sources, which catches a shifted or partly filled array.
    EXPECT_EQ((*runningSources())[0], server->sources()[0].get());
    EXPECT_EQ((*runningSources())[7], server->sources()[7].get());

    server->stopServer();
    // The web server stops while the sources are still there; then they are withdrawn.
    EXPECT_EQ(journal.take(),
              (Lines{"log: Stopping web server", "web: stop (live)", "log: Stopping audio input"}));
    EXPECT_EQ(runningSources(), nullptr);
}

TEST_F(ServerTest, RestartMovesTheWebServerOnlyWhenThePortChanged) {
    struct Case {
        int newPort;
        Lines lines;
    } cases[] = {
        {85, {"log: Restarting web server", "log: Restarting audio input"}},
        {8085,
         {"log: Restarting web server", "log: Restarting server", "web: stop (live)",
          "web: start 8085 (live)", "log: Restarting audio input"}},
    };
    for (const Case& c : cases) {
        // Puts the port back before each server starts, since the settings outlive the round. The
        // new port is written only after the start, so the running server still has 85 when it is
        // told to restart.
        writeInt("WebAccess", "ServerPort", 85);
        auto server = makeServer();
        server->startServer();
        journal.take();
        writeInt("WebAccess", "ServerPort", c.newPort);
        server->restartServer();
        // An unchanged port gives two log lines and no "web:" entry; 8085 adds a log line, a stop
        // and a start between them.
        EXPECT_EQ(journal.take(), c.lines) << c.newPort;
        EXPECT_NE(runningSources(), nullptr) << "live streaming stays available";
        server->stopServer();
        journal.take();
    }
}

TEST_F(ServerTest, RestartIsIgnoredOnceTheStopHasBegunOrBeforeAnyStart) {
    auto server = makeServer();
    server->restartServer();
    EXPECT_EQ(journal.take(), Lines{});
    server->startServer();
    server->stopServer();
    journal.take();
    server->restartServer();
    EXPECT_EQ(journal.take(), Lines{});
    EXPECT_EQ(runningSources(), nullptr);
}

// Races four restarts against one stop. Depending on the scheduling, zero to four restarts get in
// before the stop, and the checks hold for each of these outcomes.
TEST_F(ServerTest, ConcurrentRestartsAndAStopNeverOverlap) {
    auto server = makeServer();
    server->startServer();
    journal.take();
    std::vector<std::thread> restarters;
    for (int i = 0; i < 4; ++i) restarters.emplace_back([&] { server->restartServer(); });
    server->stopServer();
    // Joined before the journal is read, so a restart that came too late has had its chance to log
    // something wrong.
    for (auto& t : restarters) t.join();
    Lines lines = journal.take();
    // Each restart is whole (two lines in a row) and none comes after the stop began.
    size_t stop = 0;
    while (stop < lines.size() && lines[stop] != "log: Stopping web server") ++stop;
    ASSERT_LT(stop, lines.size());
    // The port stays the same, so a whole restart logs two lines and the stop must begin at an
    // even index. With two restarts before it, the stop is at 4.
    EXPECT_EQ(stop % 2, 0u);
    for (size_t i = 0; i < stop; i += 2) {
        EXPECT_EQ(lines[i], "log: Restarting web server");
        EXPECT_EQ(lines[i + 1], "log: Restarting audio input");
    }
    // The stop adds three entries: its two log lines and the fake's "web: stop". Two restarts
    // therefore give 4 + 3 = 7 entries, and a larger number means a restart ran after the stop.
    EXPECT_EQ(lines.size(), stop + 3);
}

TEST_F(ServerTest, RestartRestartsTheAudioInputWithNewBitrates) {
    // The script copies its input to its output, so captured sound reaches the ring without a real
    // encoder.
    testing::registerScriptEncoder(root, "echo-encoder", "exec cat");
    writeInt("Live", "Sources", 1);
    writeInt("Live", "Device1", 1);
    writeInt("Settings", "BroadBandKBPS", 56);
    auto server = makeServer();
    server->startServer();
    LiveSource& source = *server->sources()[0];
    EXPECT_EQ(source.highEncoder().bitrate(), 56);
    EXPECT_NE(source.state(), CaptureState::Idle);
    // Made before the restart and used again after it, so the encoder must keep the same ring
    // while its bitrate changes.
    ChunkRing::Reader reader(source.highEncoder().ring());
    ASSERT_FALSE(testing::readRing(source.highEncoder().ring(), reader, 2000, 4000).empty());

    writeInt("Settings", "BroadBandKBPS", 128);
    server->restartServer();
    EXPECT_EQ(source.highEncoder().bitrate(), 128);
    // A reader connected before the restart goes on receiving.
    EXPECT_GE(testing::readRing(source.highEncoder().ring(), reader, 2000, 4000).size(), 4000u);
    server->stopServer();
    EXPECT_EQ(source.state(), CaptureState::Idle);
    EXPECT_FALSE(source.highEncoder().programRunning());
    EXPECT_FALSE(source.lowEncoder().programRunning());
}

}  // namespace
}  // namespace aircaster
