#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "core/settings.h"
#include "platform/fd_io.h"
#include "platform/stream_socket.h"
#include "platform/tcp_socket.h"
#include "testing/loopback_tcp.h"
#include "testing/wait_until.h"
#include "web/icy_metadata.h"
#include "web/stream_hub.h"
#include "web/web_test_support.h"

namespace aircaster {
namespace {

using testing::LogCollector;
using testing::msSince;
using testing::SocketPair;
using Clock = std::chrono::steady_clock;

constexpr size_t kChunk = 1500;  // two send pieces per chunk

std::string chunkOf(uint32_t number) {
    std::string chunk(kChunk, '\0');
    for (size_t i = 0; i + 4 <= kChunk; i += 4) std::memcpy(&chunk[i], &number, 4);
    return chunk;
}

void publish(ChunkRing& ring, uint32_t number) {
    std::string c = chunkOf(number);
    ring.putChunk(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(c.data()), c.size()));
}

// Reads whatever arrived; the chunk numbers in order.
std::vector<uint32_t> chunksIn(const std::string& data) {
    std::vector<uint32_t> numbers;
    for (size_t at = 0; at + kChunk <= data.size(); at += kChunk) {
        uint32_t n;
        std::memcpy(&n, &data[at], 4);
        EXPECT_EQ(data.substr(at, kChunk), chunkOf(n)) << "torn at " << at;
        numbers.push_back(n);
    }
    return numbers;
}

std::string drain(int fd) {
    std::string out;
    char buffer[65536];
    for (;;) {
        long n = receiveSome(fd, buffer, sizeof buffer);
        if (n <= 0) return out;
        out.append(buffer, static_cast<size_t>(n));
    }
}

// What arrives within limitMs, up to `count` bytes.
std::string readBytes(int fd, size_t count, int limitMs) {
    std::string data;
    auto start = Clock::now();
    while (data.size() < count && testing::msSince(start) < limitMs) {
        if (waitReadable(fd, 10) != FdResult::Done) continue;
        char buffer[8192];
        long n = receiveSome(fd, buffer, std::min(sizeof buffer, count - data.size()));
        if (n <= 0) break;
        data.append(buffer, static_cast<size_t>(n));
    }
    return data;
}

// The numbers of the next `count` chunks to arrive within limitMs.
std::vector<uint32_t> readChunks(int fd, size_t count, int limitMs = 2000) {
    return chunksIn(readBytes(fd, count * kChunk, limitMs));
}

// The loop's cases run with a send interval of 0 and of 1000 ms.
class StreamHubAt : public ::testing::TestWithParam<int> {
protected:
    bool add(StreamHub& hub, UniqueFd& socket, const ChunkRing& ring, const std::string& title) {
        return hub.addStream(UniqueFd(socket.release()), ring, title, GetParam());
    }
    // Long enough for what was published to go out at the next send.
    int sendWaitMs() const { return GetParam() + 1500; }
};

INSTANTIATE_TEST_SUITE_P(Intervals, StreamHubAt, ::testing::Values(0, 1000), [](const auto& info) {
    return "Every" + std::to_string(info.param) + "ms";
});

TEST_P(StreamHubAt, StalledListenerIsDroppedAfterItsBudgetWhileOthersKeepUp) {
    LogCollector log;
    ChunkRing ring;
    for (uint32_t i = 0; i < 40; ++i) publish(ring, i);
    Joined<StreamHub> hub(600);
    hub.startStreams();
    SocketPair stalled, reading;
    int small = 4096;
    testing::setSendBuffer(stalled.a.get(), small);
    testing::setReceiveBuffer(stalled.b.get(), small);
    // The 32 chunks of the backlog fill the stalled socket at once.
    auto start = Clock::now();
    ASSERT_TRUE(add(hub, stalled.a, ring, "Stalled"));
    ASSERT_TRUE(add(hub, reading.a, ring, "Reading"));

    // 40 chunks a second: fewer than a lap between two sends at 1000 ms.
    std::string received;
    long long droppedAfter = -1;
    for (uint32_t i = 40; i < 100; ++i) {
        publish(ring, i);
        testing::pace(25);
        received += drain(reading.b.get());
        if (droppedAfter < 0 && hub.streamCount() == 1) droppedAfter = msSince(start);
    }
    // Whatever the interval, the stalled socket waited out its 600 ms from the hand-over.
    EXPECT_GE(droppedAfter, 550);
    EXPECT_LT(droppedAfter, 1200);
    EXPECT_TRUE(log.waitFor("Streaming Stalled stopped"));
    // The backlog's 8 to 39, then every chunk.
    received += readBytes(reading.b.get(), 92 * kChunk - received.size(), sendWaitMs());
    std::vector<uint32_t> numbers = chunksIn(received);
    ASSERT_EQ(numbers.size(), 92u);
    for (uint32_t i = 0; i < 92; ++i) EXPECT_EQ(numbers[i], i + 8);
    // The dropped listener's socket is closed: its peer reads its data, then the end.
    drain(stalled.b.get());
    char byte;
    EXPECT_EQ(receiveSome(stalled.b.get(), &byte, 1), 0);

    hub.stop(5000);
    EXPECT_TRUE(log.waitFor("Streaming Reading stopped"));
    EXPECT_EQ(hub.streamCount(), 0);
    drain(reading.b.get());
    EXPECT_EQ(receiveSome(reading.b.get(), &byte, 1), 0);
}

TEST_P(StreamHubAt, AFormatChangeEndsTheRingsListenersAndNewOnesGetOnlyTheNewFormat) {
    LogCollector log;
    ChunkRing ring;
    for (uint32_t i = 0; i < 40; ++i) publish(ring, i);
    Joined<StreamHub> hub;
    hub.startStreams();
    SocketPair before;
    ASSERT_TRUE(add(hub, before.a, ring, "Before"));
    EXPECT_EQ(readChunks(before.b.get(), 32).size(), 32u);

    // The encoder restarts at another bitrate: the old listener ends, nothing new reaches it.
    ring.changeFormat();
    publish(ring, 1000);
    EXPECT_TRUE(log.waitFor("Streaming Before stopped", 5000));
    std::string rest = readBytes(before.b.get(), kChunk, 500);
    EXPECT_EQ(rest, "");
    char byte;
    EXPECT_EQ(receiveSome(before.b.get(), &byte, 1), 0);  // closed

    // A listener after the change starts at the first chunk of the new format.
    SocketPair after;
    ASSERT_TRUE(add(hub, after.a, ring, "After"));
    publish(ring, 1001);
    EXPECT_EQ(readChunks(after.b.get(), 2, sendWaitMs()), (std::vector<uint32_t>{1000, 1001}));
    EXPECT_EQ(hub.streamCount(), 1);
}

// A connected loopback TCP pair: a peer's close reaches the other end as a FIN.
struct TcpPair {
    UniqueFd a, b;
    TcpPair() {
        UniqueFd server = listenTcp(0, 1);
        const auto port = server.valid() ? localPort(server.get()) : std::nullopt;
        if (!port) return;
        b = testing::connectLoopback(*port);
        if (!b.valid() || waitReadable(server.get(), 5000) != FdResult::Done) return;
        AcceptFailure failure = AcceptFailure::None;
        a = acceptTcp(server.get(), failure);
    }
};

TEST_P(StreamHubAt, ListenersWhoHangUpWhileNoChunkArrivesAreReleasedAtOnce) {
    LogCollector log;
    ChunkRing ring;
    for (uint32_t i = 0; i < 3; ++i) publish(ring, i);
    Joined<StreamHub> hub;
    hub.startStreams();
    std::vector<TcpPair> tcp(10);
    std::vector<SocketPair> local(10);
    for (auto& pair : tcp) {
        ASSERT_TRUE(pair.a.valid());
        add(hub, pair.a, ring, "Gone");
    }
    for (auto& pair : local) add(hub, pair.a, ring, "Gone");
    SocketPair staying;
    add(hub, staying.a, ring, "Staying");
    for (auto& pair : tcp) EXPECT_EQ(readChunks(pair.b.get(), 3).size(), 3u);
    EXPECT_EQ(readChunks(staying.b.get(), 3).size(), 3u);
    ASSERT_TRUE(testing::waitUntil([&] { return hub.streamCount() >= 21; }, 10000, 1));
    int open = testing::openDescriptorCount();

    // No chunk is published from here on: only the hang-up can tell the loop.
    for (auto& pair : tcp) pair.b.reset();
    for (auto& pair : local) pair.b.reset();
    testing::waitUntil([&] { return hub.streamCount() <= 1; }, 1000, 1);
    EXPECT_EQ(hub.streamCount(), 1);
    // Our 20 ends and the loop's 20.
    EXPECT_EQ(testing::openDescriptorCount(), open - 40);
    auto lines = log.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Streaming Gone stopped"), 20);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Streaming Staying stopped"), 0);

    // The listener who stayed still gets each chunk.
    publish(ring, 3);
    EXPECT_EQ(readChunks(staying.b.get(), 1, sendWaitMs()), std::vector<uint32_t>{3});
}

// Reads a stream with metadata until `soundBytes` of sound arrived, or limitMs passed: the
// sound, and the text of each block after every 16000 bytes of it.
std::pair<std::string, std::vector<std::string>> readIcy(int fd, size_t soundBytes, int limitMs) {
    std::string sound;
    std::vector<std::string> blocks;
    std::string pending;
    auto start = Clock::now();
    while (sound.size() < soundBytes && msSince(start) < limitMs) {
        pending += readBytes(fd, 65536, 20);
        for (;;) {
            const size_t want = kIcyMetaInterval - sound.size() % kIcyMetaInterval;
            if (pending.size() < want) {
                sound += pending;
                pending.clear();
                break;
            }
            if (pending.size() == want ||
                pending.size() < want + 1 + static_cast<unsigned char>(pending[want]) * 16u) {
                break;  // the block is not all here yet
            }
            sound += pending.substr(0, want);
            const size_t length = static_cast<unsigned char>(pending[want]) * 16u;
            std::string text = pending.substr(want + 1, length);
            text.erase(text.find_last_not_of('\0') + 1);
            blocks.push_back(text);
            pending.erase(0, want + 1 + length);
        }
    }
    return {sound, blocks};
}

TEST_P(StreamHubAt, MetadataListenersGetBlocksAtTheirOwnOffsetsAndOthersTheSoundAlone) {
    LogCollector log;
    ChunkRing ring;
    for (uint32_t i = 0; i < 40; ++i) publish(ring, i);
    Joined<StreamHub> hub;
    hub.startStreams();
    SocketPair early, late, plain;
    ASSERT_TRUE(hub.addStream(UniqueFd(early.a.release()), ring, "Early", GetParam(), 1));
    // The late listener joins 5 chunks later: its blocks fall elsewhere in the sound.
    for (uint32_t i = 40; i < 45; ++i) publish(ring, i);
    ASSERT_TRUE(hub.addStream(UniqueFd(late.a.release()), ring, "Late", GetParam(), 1));
    ASSERT_TRUE(add(hub, plain.a, ring, "Plain"));
    for (uint32_t i = 45; i < 70; ++i) {
        publish(ring, i);
        testing::pace(5);
    }
    const std::string named = "StreamTitle='" + icyTitle(liveSourceTitle(1)) + "';";
    struct Case {
        SocketPair& pair;
        uint32_t first;
    } cases[] = {{early, 8}, {late, 13}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        const size_t soundBytes = (70 - c.first) * kChunk;
        auto [sound, blocks] = readIcy(c.pair.b.get(), soundBytes, sendWaitMs() + 2000);
        ASSERT_EQ(sound.size(), soundBytes);
        std::vector<uint32_t> numbers = chunksIn(sound);
        ASSERT_EQ(numbers.size(), 70 - c.first);
        for (size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], c.first + i);
        ASSERT_EQ(blocks.size(), soundBytes / kIcyMetaInterval);
        EXPECT_EQ(blocks[0], named);
        for (size_t i = 1; i < blocks.size(); ++i) EXPECT_EQ(blocks[i], "") << i;
    }
    std::vector<uint32_t> numbers = readChunks(plain.b.get(), 70 - 13, sendWaitMs());
    ASSERT_EQ(numbers.size(), 70u - 13u);
    EXPECT_EQ(numbers.front(), 13u);
    EXPECT_EQ(numbers.back(), 69u);
    EXPECT_EQ(hub.streamCount(), 3);
    // Every one of them ends the same way.
    early.b.reset();
    EXPECT_TRUE(log.waitFor("Streaming Early stopped"));
}

TEST(StreamHub, StreamHandedToAStoppedLoopEndsAtOnce) {
    LogCollector log;
    ChunkRing ring;
    Joined<StreamHub> hub;
    SocketPair pair;
    EXPECT_FALSE(hub.addStream(UniqueFd(pair.a.release()), ring, "Late"));
    EXPECT_TRUE(log.waitFor("Streaming Late stopped", 100));
    char byte;
    EXPECT_EQ(receiveSome(pair.b.get(), &byte, 1), 0);
    EXPECT_EQ(hub.streamCount(), 0);
}

TEST_P(StreamHubAt, ManyListenersOnTwoRingsEachGetTheirOwnRing) {
    ChunkRing low, high;
    Joined<StreamHub> hub;
    hub.startStreams();
    std::vector<SocketPair> pairs(40);
    for (size_t i = 0; i < pairs.size(); ++i) add(hub, pairs[i].a, i % 2 ? high : low, "x");
    for (uint32_t i = 0; i < 20; ++i) {
        publish(low, i);
        publish(high, 1000 + i);
        testing::pace(2);
    }
    for (size_t i = 0; i < pairs.size(); ++i) {
        std::vector<uint32_t> numbers = readChunks(pairs[i].b.get(), 20, sendWaitMs());
        ASSERT_EQ(numbers.size(), 20u) << i;
        for (uint32_t k = 0; k < 20; ++k) EXPECT_EQ(numbers[k], (i % 2 ? 1000 : 0) + k);
    }
}

// The web listener runs several loops, and any of them may serve a ring: each is woken by
// the ring itself, chunk after chunk, also while the other sleeps or has stopped.
TEST(StreamHub, SeveralLoopsOnOneRingAreEachWokenByEveryPublish) {
    ChunkRing ring;
    Joined<StreamHub> first, second;
    first.startStreams();
    second.startStreams();
    SocketPair a, b;
    ASSERT_TRUE(first.addStream(UniqueFd(a.a.release()), ring, "A"));
    ASSERT_TRUE(second.addStream(UniqueFd(b.a.release()), ring, "B"));
    std::vector<long> delays;
    for (uint32_t i = 0; i < 10; ++i) {
        auto start = Clock::now();
        publish(ring, i);
        EXPECT_EQ(readChunks(a.b.get(), 1), std::vector<uint32_t>{i});
        EXPECT_EQ(readChunks(b.b.get(), 1), std::vector<uint32_t>{i});
        delays.push_back(msSince(start));
    }
    // Woken, not found at a later check of the loop (every 200 ms): the bounds leave room for
    // a loaded machine, where a woken thread may wait its turn.
    std::sort(delays.begin(), delays.end());
    EXPECT_LT(delays[delays.size() / 2], 50);
    // One loop stops; the other goes on.
    first.stop(5000);
    for (uint32_t i = 10; i < 13; ++i) {
        publish(ring, i);
        EXPECT_EQ(readChunks(b.b.get(), 1), std::vector<uint32_t>{i});
    }
}

}  // namespace
}  // namespace aircaster
