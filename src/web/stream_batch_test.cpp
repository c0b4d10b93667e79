#include "web/stream_batch.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstring>
#include <string>

#include "web/web_test_support.h"

namespace aircaster {
namespace {

using testing::SocketPair;

// Chunk k: `size(k)` bytes, each derived from k and its offset.
size_t sizeOf(uint32_t k) {
    return k % 7 == 3 ? 0 : 300 + (k * 397) % 1749;  // some chunks hold nothing
}

std::string chunkOf(uint32_t k) {
    std::string chunk(sizeOf(k), '\0');
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(k * 13 + i);
    return chunk;
}

void publish(ChunkRing& ring, uint32_t k) {
    std::string c = chunkOf(k);
    ring.putChunk(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(c.data()), c.size()));
}

std::string readSome(int fd, size_t most) {
    std::string out(most, '\0');
    ssize_t n = ::recv(fd, out.data(), most, MSG_DONTWAIT);
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

// A listener of `ring` behind a socket pair with small buffers.
class StreamBatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        int small = 4096;
        setsockopt(pair.a.get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        setsockopt(pair.b.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    ChunkRing ring;
    ChunkMirror mirror{ring};
    SocketPair pair;
    LiveListener listener;
    StreamBatch batch;
};

TEST_F(StreamBatchTest, SocketThatTakesLittleAtATimeGetsEveryChunkWholeAndInOrder) {
    for (uint32_t k = 0; k < 60; ++k) publish(ring, k);
    listener.next = ring.readerStart();  // chunk 28
    listener.waitedMs = 400;

    std::string received;
    bool hadTail = false, restarted = false;
    for (int round = 0; round < 1000; ++round) {
        batch.gather(listener, mirror);
        ASSERT_FALSE(batch.lapped());
        if (batch.bytes() == 0) break;
        ASSERT_LE(batch.bytes(), 32u * ChunkRing::kChunkBytes);
        long sent = batch.send(pair.a.get());
        ASSERT_GE(sent, 0);
        bool whole = batch.take(listener, static_cast<size_t>(sent));
        EXPECT_EQ(whole, static_cast<size_t>(sent) == batch.bytes());
        hadTail = hadTail || listener.tailSize > 0;
        restarted = restarted || listener.waitedMs == 0;
        // The peer takes an odd amount, so chunks are cut anywhere.
        received += readSome(pair.b.get(), 777 + round % 5 * 301);
        if (round == 3) {
            // The ring goes on meanwhile; the listener is owed the new chunks too.
            for (uint32_t k = 60; k < 70; ++k) publish(ring, k);
        }
    }
    received += readSome(pair.b.get(), 1 << 20);
    std::string expected;
    for (uint32_t k = 28; k < 70; ++k) expected += chunkOf(k);
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected);
    EXPECT_EQ(listener.next, 70);
    EXPECT_EQ(listener.tailSize, 0);
    EXPECT_TRUE(hadTail);
    EXPECT_TRUE(restarted);
}

TEST_F(StreamBatchTest, LappedListenerIsOwedItsTailAndThenNothing) {
    for (uint32_t k = 0; k < 40; ++k) publish(ring, k);
    listener.next = ring.readerStart();
    batch.gather(listener, mirror);
    long sent = batch.send(pair.a.get());
    ASSERT_GT(sent, 0);
    ASSERT_FALSE(batch.take(listener, static_cast<size_t>(sent)));
    ASSERT_GT(listener.tailSize, 0);
    int64_t next = listener.next;

    // A lap of the ring while the socket is full.
    for (uint32_t k = 40; k < 110; ++k) publish(ring, k);
    batch.gather(listener, mirror);
    EXPECT_TRUE(batch.lapped());
    EXPECT_EQ(batch.bytes(), listener.tailSize);
    EXPECT_FALSE(batch.complete());
    // Taking nothing changes nothing.
    EXPECT_FALSE(batch.take(listener, 0));
    EXPECT_EQ(listener.next, next);
}

}  // namespace
}  // namespace aircaster
