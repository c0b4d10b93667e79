#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/file_system.h"
#include "shell/desktop_client.h"
#include "shell/pipe_server.h"
#include "shell/shell_test_support.h"
#include "testing/temp_folder.h"
#include "testing/wait_until.h"

namespace aircaster {
namespace {

using testing::RawClient;

class PipeServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.createPipeInstance());
        server.start(kPriorityNormal);
    }
    void TearDown() override {
        server.stop(5000);
        server.stopClients();
    }
    // A client, once the server has it in its list.
    std::unique_ptr<RawClient> attach() {
        int before = server.attachedCount();
        auto client = std::make_unique<RawClient>(path);
        testing::waitUntil([&] { return server.attachedCount() != before; }, 1000, 2);
        EXPECT_EQ(server.attachedCount(), before + 1);
        return client;
    }

    ::aircaster::testing::TempFolder folder;
    std::string path = folder / "Aircaster Service";
    std::atomic<int> restarts{0};
    Joined<PipeServer> server{path, [this] { ++restarts; }};
};

TEST_F(PipeServerTest, ALogLineIsSentByteForByte) {
    auto facts = pathFacts(path);
    ASSERT_TRUE(facts.has_value());
    EXPECT_EQ(facts->mode, 0660u);
    auto client = attach();
    server.forwardLogLine("12:00:01", "Starting web server", false);
    std::vector<uint8_t> expected = {0x34, 0x12, 19, 0, 0, 0, 0, 0, 29, 0, 0, 0, 9, 0, 0, 0};
    std::string texts("12:00:01\0Starting web server\0", 29);
    expected.insert(expected.end(), texts.begin(), texts.end());
    EXPECT_EQ(client->read(expected.size()), expected);
}

TEST_F(PipeServerTest, EveryAttachedDesktopGetsEveryLineInOrder) {
    auto first = attach();
    auto second = attach();
    constexpr int kLines = 300;
    for (int i = 0; i < kLines; ++i) server.forwardLogLine("10:00:00", std::to_string(i), i % 2);
    for (auto* client : {first.get(), second.get()}) {
        for (int i = 0; i < kLines; ++i) {
            PipeHeader h;
            std::vector<uint8_t> payload;
            ASSERT_TRUE(client->readMessage(h, payload)) << i;
            auto line = decodeLogLine(h, payload);
            ASSERT_TRUE(line.has_value());
            EXPECT_EQ(line->message, std::to_string(i));
            EXPECT_EQ(line->error, i % 2 == 1);
        }
    }
}

// Headers sent in one write, so the service finds them queued together.
std::vector<uint8_t> headers(std::initializer_list<PipeHeader> list) {
    std::vector<uint8_t> out;
    for (const auto& h : list) {
        auto bytes = encodeHeader(h);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

TEST_F(PipeServerTest, QueuedRestartsAreOneAndEachReplyFollowsTheRequestsBeforeIt) {
    auto client = attach();
    ASSERT_TRUE(client->send(headers({
        {kPipeMagic, kRestartRequest, 1, 0, 1},
        {kPipeMagic, kRestartRequest, 2, 0, 2},  // another value: nothing
        // Bit 15: a restart without payload, whatever the length; the next header follows.
        {kPipeMagic, 0x8000 | kRestartRequest, 1, 100, 3},
        {kPipeMagic, kRestartRequest, 1, 0, 4},
        {kPipeMagic, kSyncRequest, 7, 0, 5},
        {kPipeMagic, kRestartRequest, 1, 0, 6},
        {kPipeMagic, kSyncRequest, 7, 0, 7},
    })));
    PipeHeader h;
    std::vector<uint8_t> payload;
    ASSERT_TRUE(client->readMessage(h, payload));
    EXPECT_EQ(h.magic, kPipeMagic);
    EXPECT_EQ(h.type, kSyncReply);
    EXPECT_EQ(h.value, 0u);
    EXPECT_EQ(h.length, 0u);
    EXPECT_EQ(h.extra, 5u);
    ASSERT_TRUE(client->readMessage(h, payload));
    EXPECT_EQ(h.extra, 7u);
    // Three queued restarts before the first reply were one; the one after it another.
    EXPECT_EQ(restarts.load(), 2);

    // Thousands queued without a reply asked for are one restart, or a few.
    std::vector<uint8_t> many;
    for (uint32_t i = 0; i < 4000; ++i) {
        auto bytes = encodeHeader({kPipeMagic, kRestartRequest, 1, 0, i});
        many.insert(many.end(), bytes.begin(), bytes.end());
    }
    ASSERT_TRUE(client->send(many));
    client->sendHeader(kSyncRequest, 0, 0, 9);
    ASSERT_TRUE(client->readMessage(h, payload, 10000));
    EXPECT_EQ(h.extra, 9u);
    EXPECT_GE(restarts.load(), 3);
    // At most one per piece the socket gave at a time: far fewer than one per request.
    EXPECT_LT(restarts.load(), 2 + 100);

    // A desktop that asks and goes at once still has its restart.
    int before = restarts.load();
    {
        RawClient leaving(path);
        ASSERT_TRUE(leaving.sendHeader(kRestartRequest, 1, 0, 1));
    }
    testing::waitUntil([&] { return restarts.load() != before; }, 2000, 2);
    EXPECT_EQ(restarts.load(), before + 1);
}

TEST_F(PipeServerTest, AtMostSixtyFourDesktopsAndTheNextIsClosedAtOnce) {
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < kMaxPipeClients; ++i) clients.push_back(attach());
    ASSERT_EQ(server.attachedCount(), kMaxPipeClients);
    RawClient extra(path);
    ASSERT_TRUE(extra.valid());
    EXPECT_TRUE(extra.waitForEnd(5000));
    // Those attached are served still, and a place given up is taken again.
    server.forwardLogLine("10:00:00", "still here", false);
    PipeHeader h;
    std::vector<uint8_t> payload;
    ASSERT_TRUE(clients.back()->readMessage(h, payload));
    EXPECT_EQ(decodeLogLine(h, payload)->message, "still here");
    clients.pop_back();
    testing::waitUntil([&] { return server.attachedCount() != kMaxPipeClients; }, 1000, 2);
    auto again = attach();
    again->sendHeader(kSyncRequest, 0, 0, 3);
    ASSERT_TRUE(again->readMessage(h, payload));
    EXPECT_EQ(h.extra, 3u);
}

TEST_F(PipeServerTest, APayloadTrickledByteByByteHasOneLimitForTheWhole) {
    auto client = attach();
    client->sendHeader(5, 0, 100, 0);
    auto start = testing::Clock::now();
    // A byte every 500 ms: each comes well within the limit, the whole never does.
    bool ended = false;
    while (!ended && testing::msSince(start) < 30000) {
        client->send({'x'});
        ended = client->waitForEnd(500);
    }
    ASSERT_TRUE(ended) << "still open after " << testing::msSince(start) << " ms";
    EXPECT_GE(testing::msSince(start), DesktopClient::kPayloadLimitMs - 500);
}

TEST_F(PipeServerTest, BadInputEndsOnlyThatConnection) {
    auto good = attach();
    struct Case {
        PipeHeader header;
        const char* what;
    };
    const Case cases[] = {
        {{0xBEEF, kSyncRequest, 0, 0, 1}, "wrong magic"},
        {{kPipeMagic, 5, 0, 0xFFFFFFFFu, 1}, "a payload of 4 GiB, refused without allocating it"},
    };
    for (const auto& c : cases) {
        auto bad = attach();
        bad->sendHeader(c.header.type, c.header.value, c.header.length, c.header.extra,
                        c.header.magic);
        EXPECT_TRUE(bad->waitForEnd(5000)) << c.what;
    }
    testing::waitUntil([&] { return server.attachedCount() == 1; }, 1000, 2);
    EXPECT_EQ(server.attachedCount(), 1);
    server.forwardLogLine("10:00:00", "still here", false);
    PipeHeader h;
    std::vector<uint8_t> payload;
    ASSERT_TRUE(good->readMessage(h, payload));
    EXPECT_EQ(decodeLogLine(h, payload)->message, "still here");
}

TEST_F(PipeServerTest, HistoryGivesTheLinesBeforeAttachingOnce) {
    for (int i = 0; i < 3; ++i)
        server.forwardLogLine("10:00:00", "before " + std::to_string(i), false);
    auto client = attach();
    server.forwardLogLine("10:00:01", "after", false);
    client->sendHeader(kHistoryRequest, 0, 0, 9);
    std::vector<std::string> seen;
    PipeHeader h;
    std::vector<uint8_t> payload;
    while (client->readMessage(h, payload, 2000)) {
        if (h.type == kSyncReply) {
            seen.push_back("reply " + std::to_string(h.extra) + " of " + std::to_string(h.value));
            break;
        }
        seen.push_back(std::string(decodeLogLine(h, payload)->message));
        if (seen.size() > 10) break;
    }
    // The live line came first; the history then holds only what it had not seen, and the
    // reply counts it.
    EXPECT_EQ(seen, (std::vector<std::string>{"after", "before 0", "before 1", "before 2",
                                              "reply 9 of 3"}));
}

TEST_F(PipeServerTest, ADesktopThatStopsReadingIsDroppedWithoutDelayingTheOthers) {
    auto stalled = attach();
    auto reader = attach();
    constexpr int kLines = 5000;
    std::atomic<int> received{0};
    std::thread readerThread([&] {
        PipeHeader h;
        std::vector<uint8_t> payload;
        while (received < kLines && reader->readMessage(h, payload, 10000)) ++received;
    });
    long longestForwardUs = 0;
    auto floodStart = testing::Clock::now();
    for (int i = 0; i < kLines; ++i) {
        auto t = testing::Clock::now();
        server.forwardLogLine("10:00:00", "Invalid file request of a listener " + std::to_string(i),
                              true);
        longestForwardUs = std::max<long>(
            longestForwardUs,
            std::chrono::duration_cast<std::chrono::microseconds>(testing::Clock::now() - t)
                .count());
    }
    long floodMs = testing::msSince(floodStart);
    readerThread.join();
    EXPECT_EQ(received.load(), kLines);
    // A write never waits for the stalled desktop: a line that did would take its whole write
    // limit, a timer that cannot run out early, however busy the machine.
    EXPECT_LT(longestForwardUs, DesktopClient::kWriteLimitMs * 1000L)
        << "flood " << floodMs << " ms";
    // Its buffers filled long before the flood ended; it is gone a second after that, without
    // having read a byte more (three write limits leave room for a busy machine and still
    // tell it from a limit that restarts or never comes).
    auto t = testing::Clock::now();
    testing::waitUntil([&] { return server.attachedCount() <= 1; }, 10000, 5);
    EXPECT_EQ(server.attachedCount(), 1);
    EXPECT_LT(testing::msSince(t), 3 * DesktopClient::kWriteLimitMs);
    EXPECT_TRUE(stalled->waitForEnd(3000));
}

}  // namespace
}  // namespace aircaster
