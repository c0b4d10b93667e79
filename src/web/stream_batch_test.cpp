/*
 * Pushes numbered, reproducible chunks into a ring and drives one listener through rounds of
 * gather, send and take over a socket pair whose small buffers cut sends short, then compares what
 * the peer got with chunks rebuilt from their numbers. Take moves the listener on by just the
 * bytes that send reports, so the three run in this order each round. Between rounds the listener
 * keeps the next chunk number and the unsent tail of a cut chunk; with metadata, the place in the
 * sound is carried along too.
 */
#include "web/stream_batch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/stream_socket.h"
#include "web/web_test_support.h"

namespace aircaster {
namespace {

using testing::SocketPair;

// Chunk k: `size(k)` bytes, each derived from k and its offset.
size_t sizeOf(uint32_t k) {
    // Other sizes run from 300 to 2048 bytes: chunk 1 has 697, chunk 3 none.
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
    long n = receiveSome(fd, out.data(), most);
    // End of stream, an error and nothing to read all give an empty string.
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

// A listener of `ring` behind a socket pair with small buffers.
class StreamBatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        int small = 4096;
        testing::setSendBuffer(pair.a.get(), small);
        testing::setReceiveBuffer(pair.b.get(), small);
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
    // Starts above zero so that a reset to 0 by progress can be seen below.
    listener.waitedMs = 400;

    std::string received;
    bool hadTail = false, restarted = false;
    for (int round = 0; round < 1000; ++round) {
        batch.gather(listener, mirror);
        ASSERT_FALSE(batch.lapped());
        // An empty batch means the listener has caught up, tail included.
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
    // The loop ends once the socket has taken everything, but the peer may still have bytes
    // waiting in the buffers.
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
    // The backlog is far larger than the buffers, so the send stops early, and the tail checked
    // next shows that it stopped inside a chunk.
    ASSERT_FALSE(batch.take(listener, static_cast<size_t>(sent)));
    ASSERT_GT(listener.tailSize, 0);
    int64_t next = listener.next;

    // A lap of the ring while the socket is full.
    for (uint32_t k = 40; k < 110; ++k) publish(ring, k);
    batch.gather(listener, mirror);
    EXPECT_TRUE(batch.lapped());
    // The rest of the cut chunk is still owed, or the peer would get a torn chunk; no later chunk
    // is added to it.
    EXPECT_EQ(batch.bytes(), listener.tailSize);
    EXPECT_FALSE(batch.complete());
    // Taking nothing changes nothing.
    EXPECT_FALSE(batch.take(listener, 0));
    EXPECT_EQ(listener.next, next);
}

// Takes a metadata stream apart: the sound between the blocks, and each block's text.
struct IcyParts {
    std::string sound;
    std::vector<std::string> blocks;
    std::string rest;  // sound after the last block
};

IcyParts splitIcy(const std::string& stream) {
    IcyParts parts;
    size_t at = 0;
    // Strictly greater, as a block needs at least its length byte after the interval; exactly one
    // interval left over goes to rest. The stream must not end inside a block, since the unsigned
    // subtraction relies on at staying within it.
    while (stream.size() - at > kIcyMetaInterval) {
        parts.sound += stream.substr(at, kIcyMetaInterval);
        at += kIcyMetaInterval;
        // The length byte counts units of 16 bytes, so 2 means 32 bytes of text. Without the cast,
        // a byte above 127 could turn negative where char is signed.
        const size_t length = static_cast<unsigned char>(stream[at]) * 16u;
        std::string text = stream.substr(at + 1, length);
        // For text that is all padding or empty, find_last_not_of gives npos, and adding 1 wraps
        // to 0, so everything is erased.
        text.erase(text.find_last_not_of('\0') + 1);
        parts.blocks.push_back(text);
        at += 1 + length;
    }
    parts.rest = stream.substr(at);
    return parts;
}

TEST_F(StreamBatchTest, MetadataBlocksComeEverySixteenThousandBytesOfSoundWhereverSendsEnd) {
    // Chunk sizes: varied, and ones that end exactly where a block is due (8 x 2000).
    struct Case {
        const char* what;
        size_t (*size)(uint32_t);
    } cases[] = {
        {"varied", [](uint32_t k) { return sizeOf(k); }},
        {"2000 bytes", [](uint32_t) { return size_t{2000}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // These locals hide the fixture's members, so each case starts with a fresh ring and empty
        // sockets.
        ChunkRing ring;
        ChunkMirror mirror{ring};
        SocketPair pair;
        int small = 4096;
        testing::setSendBuffer(pair.a.get(), small);
        testing::setReceiveBuffer(pair.b.get(), small);
        auto chunk = [&](uint32_t k) {
            std::string bytes(c.size(k), '\0');
            for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(k * 13 + i);
            return bytes;
        };
        uint32_t published = 0;
        auto publishUpTo = [&](uint32_t end) {
            for (; published < end; ++published) {
                std::string b = chunk(published);
                ring.putChunk({reinterpret_cast<const uint8_t*>(b.data()), b.size()});
            }
        };
        publishUpTo(40);
        LiveListener listener;
        listener.next = ring.readerStart();
        const int64_t first = listener.next;
        IcyPosition position;
        IcyAnnouncement title{icyMetadataBlock("A"), 1};
        StreamBatch batch;
        std::string received;
        for (int round = 0; round < 4000; ++round) {
            // Three chunks every four rounds stay near the reader's average of 1379 bytes a round,
            // so the listener is not lapped. Counting from 40, the last step goes from 298 to 301.
            if (round % 4 == 0 && published < 300) publishUpTo(published + 3);
            if (round == 150) title = IcyAnnouncement{icyMetadataBlock("B"), 2};
            batch.gather(listener, mirror, position, title);
            ASSERT_FALSE(batch.lapped());
            // While chunks are still being published, an empty batch only means the listener is
            // ahead for now.
            if (batch.bytes() == 0 && published >= 300) break;
            long sent = batch.send(pair.a.get());
            ASSERT_GE(sent, 0);
            batch.take(listener, static_cast<size_t>(sent), &position);
            received += readSome(pair.b.get(), 777 + round % 5 * 301);
        }
        received += readSome(pair.b.get(), 1 << 20);
        std::string sound;
        for (uint32_t k = static_cast<uint32_t>(first); k < published; ++k) sound += chunk(k);
        ASSERT_EQ(listener.next, published);
        ASSERT_EQ(listener.tailSize, 0);

        const IcyParts parts = splitIcy(received);
        EXPECT_TRUE(parts.sound + parts.rest == sound);
        EXPECT_EQ(parts.blocks.size(), sound.size() / kIcyMetaInterval);
        // With 2000-byte chunks 8 to 300 there are 586000 bytes of sound: 36 blocks, then 10000
        // bytes, leaving 6000 until the next block.
        EXPECT_EQ(position.untilBlock, kIcyMetaInterval - sound.size() % kIcyMetaInterval);
        // The first block names the title, the others are empty until it changes; the new
        // one is named once.
        ASSERT_GE(parts.blocks.size(), 6u);
        EXPECT_EQ(parts.blocks[0], "StreamTitle='A';");
        size_t named = 0;
        for (size_t i = 1; i < parts.blocks.size(); ++i) {
            // Which block carries the new title depends on how far the sends had come at round
            // 150, so named blocks are counted, not looked up by index.
            if (parts.blocks[i].empty()) continue;
            EXPECT_EQ(parts.blocks[i], "StreamTitle='B';") << i;
            ++named;
        }
        EXPECT_EQ(named, 1u);
        EXPECT_EQ(position.announced, 2u);
    }
}

}  // namespace
}  // namespace aircaster
