#include "live/chunk_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "testing/temp_folder.h"
#include "testing/threads.h"
#include "testing/wait_until.h"

namespace aircaster {
namespace {

using testing::Clock;
using testing::msSince;

// Chunk number k carries its number in its first 8 bytes, a size derived from it and a byte
// pattern derived from both, so a torn or misplaced chunk cannot pass for a whole one.
size_t patternSize(uint64_t k) {
    return 8 + (k * 37) % (ChunkRing::kChunkBytes - 8 + 1);
}

void writePattern(ChunkRing& ring, uint64_t k) {
    std::span<uint8_t> slot = ring.nextSlot();
    size_t n = patternSize(k);
    std::memcpy(slot.data(), &k, 8);
    for (size_t i = 8; i < n; ++i) slot[i] = static_cast<uint8_t>(k * 31 + i);
    ring.publish(n);
}

// The chunk number a returned chunk claims, or -1 when it is not self-consistent.
int64_t checkPattern(const uint8_t* data, int size) {
    if (size < 8) return -1;
    uint64_t k;
    std::memcpy(&k, data, 8);
    if (static_cast<size_t>(size) != patternSize(k)) return -1;
    for (int i = 8; i < size; ++i) {
        if (data[i] != static_cast<uint8_t>(k * 31 + i)) return -1;
    }
    return static_cast<int64_t>(k);
}

struct Sent {
    int slot;
    int size;
    int64_t chunk;  // -1 for a never-written slot
};

// Everything a new reader sends before it catches up.
std::vector<Sent> drain(ChunkRing::Reader& reader) {
    std::vector<Sent> sent;
    std::vector<uint8_t> out(ChunkRing::kChunkBytes);
    int n;
    while ((n = reader.next(out)) >= 0) {
        sent.push_back({reader.position(), n, n == 0 ? -1 : checkPattern(out.data(), n)});
    }
    return sent;
}

TEST(ChunkRing, NewReaderStartsThirtyTwoBehindTheNewest) {
    struct Case {
        uint64_t published;  // chunks published before the reader starts
        uint8_t newest;
        int firstSlot;
        int64_t firstChunk;  // the first chunk number with data
        int emptySlots;      // never-written slots sent first
    } cases[] = {
        {5, 5, 38, 0, 27},   // fresh ring, writeIndex 5: 38..63 and 0 empty, then 1..5
        {69, 5, 38, 37, 0},  // writeIndex 5 after a full lap: chunks 37..68
        {0, 0, 33, -1, 32},  // fresh ring: 33..63 and 0, all empty
        {32, 32, 1, 0, 0},   // exactly 32 chunks: all of them
        {1000, 1000 % 64, (1000 + 32) % 64 + 1, 968, 0},
    };
    for (const Case& c : cases) {
        auto ring = std::make_unique<ChunkRing>();
        for (uint64_t k = 0; k < c.published; ++k) writePattern(*ring, k);
        ASSERT_EQ(ring->newestIndex(), c.newest);
        ChunkRing::Reader reader(*ring);
        std::vector<Sent> sent = drain(reader);
        ASSERT_EQ(sent.size(), 32u) << c.published;
        EXPECT_EQ(sent.front().slot, c.firstSlot) << c.published;
        EXPECT_EQ(sent.back().slot, c.newest) << c.published;
        for (size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].slot, (c.firstSlot + static_cast<int>(i)) % 64);
            if (static_cast<int>(i) < c.emptySlots) {
                EXPECT_EQ(sent[i].size, 0) << c.published << " item " << i;
            } else {
                EXPECT_EQ(sent[i].chunk, c.firstChunk + static_cast<int>(i) - c.emptySlots)
                    << c.published << " item " << i;
            }
        }
        EXPECT_FALSE(reader.hasNext());
        EXPECT_EQ(reader.laps(), 0);
    }
}

TEST(ChunkRing, ReaderOnAFreshRingWaitsForTheFirstChunkInSlotOne) {
    auto ring = std::make_unique<ChunkRing>();
    ChunkRing::Reader reader(*ring);
    std::vector<Sent> sent = drain(reader);
    ASSERT_EQ(sent.size(), 32u);
    std::vector<uint8_t> out(ChunkRing::kChunkBytes);
    EXPECT_EQ(reader.next(out), -1);
    writePattern(*ring, 0);
    int n = reader.next(out);
    EXPECT_EQ(n, static_cast<int>(patternSize(0)));
    EXPECT_EQ(reader.position(), 1);
    EXPECT_EQ(checkPattern(out.data(), n), 0);
    EXPECT_EQ(reader.next(out), -1);
}

TEST(ChunkRing, AReaderNeverStartsBeforeTheCurrentFormat) {
    ChunkRing ring;
    for (uint64_t k = 0; k < 40; ++k) writePattern(ring, k);
    const uint32_t old = ring.format();
    EXPECT_EQ(ring.readerStart(), 8);
    ring.changeFormat();
    EXPECT_NE(ring.format(), old);
    EXPECT_EQ(ring.readerStart(), 40);  // nothing of the old format
    for (uint64_t k = 40; k < 45; ++k) writePattern(ring, k);
    ChunkRing::Reader reader(ring);
    std::vector<Sent> sent = drain(reader);
    ASSERT_EQ(sent.size(), 5u);
    for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(sent[i].chunk, static_cast<int64_t>(40 + i));
    for (uint64_t k = 45; k < 100; ++k) writePattern(ring, k);
    EXPECT_EQ(ring.readerStart(), 68);  // 32 behind once the new format has that many
}

TEST(ChunkRing, PutChunkCopiesAtMostOneSlot) {
    auto ring = std::make_unique<ChunkRing>();
    std::vector<uint8_t> big(3000, 0xAB);
    ring->putChunk(big);
    ChunkRing::Reader reader(*ring);
    std::vector<uint8_t> out(ChunkRing::kChunkBytes);
    int n = 0;
    while (reader.hasNext()) n = reader.next(out);
    EXPECT_EQ(n, 2048);
    EXPECT_EQ(out[2047], 0xAB);
}

TEST(ChunkRing, LappedReaderJumpsBackToThirtyTwoBehindTheNewest) {
    struct Case {
        int readFirst;  // chunks the reader takes before it stalls
        int writtenWhileStalled;
        bool lapped;
    } cases[] = {{0, 31, false}, {0, 32, true}, {10, 41, false}, {10, 42, true}, {5, 500, true}};
    for (const Case& c : cases) {
        auto ring = std::make_unique<ChunkRing>();
        uint64_t k = 0;
        for (; k < 100; ++k) writePattern(*ring, k);
        ChunkRing::Reader reader(*ring);  // next chunk: 68
        std::vector<uint8_t> out(ChunkRing::kChunkBytes);
        for (int i = 0; i < c.readFirst; ++i) ASSERT_GT(reader.next(out), 0);
        for (int i = 0; i < c.writtenWhileStalled; ++i) writePattern(*ring, k++);
        int n = reader.next(out);
        ASSERT_GT(n, 0);
        int64_t chunk = checkPattern(out.data(), n);
        if (c.lapped) {
            EXPECT_EQ(reader.laps(), 1) << c.readFirst << "/" << c.writtenWhileStalled;
            EXPECT_EQ(chunk, static_cast<int64_t>(k) - 32);
        } else {
            EXPECT_EQ(reader.laps(), 0) << c.readFirst << "/" << c.writtenWhileStalled;
            EXPECT_EQ(chunk, 68 + c.readFirst);
        }
    }
}

TEST(ChunkRing, SlowReaderUnderAFastWriterNeverGetsATornChunk) {
    auto ring = std::make_unique<ChunkRing>();
    std::atomic<bool> done{false};
    constexpr uint64_t kChunks = 300000;
    std::thread writer([&] {
        for (uint64_t k = 0; k < kChunks; ++k) writePattern(*ring, k);
        done.store(true);
    });
    ChunkRing::Reader reader(*ring);
    std::vector<uint8_t> out(ChunkRing::kChunkBytes);
    int64_t last = -1;
    long received = 0, bad = 0, backwards = 0;
    int pass = 0;
    while (!done.load() || reader.hasNext()) {
        int n = reader.next(out);
        if (n < 0) {
            std::this_thread::yield();
            continue;
        }
        if (n == 0) continue;  // never-written slot at the start
        int64_t chunk = checkPattern(out.data(), n);
        if (chunk < 0) {
            ++bad;
        } else {
            if (chunk <= last) ++backwards;
            last = chunk;
        }
        ++received;
        // Deliberately slow now and then, so the writer laps the reader many times.
        if (++pass % 64 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    writer.join();
    EXPECT_EQ(bad, 0) << "torn or misplaced chunks among " << received;
    EXPECT_EQ(backwards, 0);
    EXPECT_GT(reader.laps(), 0) << "the writer never lapped the reader";
    EXPECT_EQ(last, static_cast<int64_t>(kChunks) - 1);
}

TEST(ChunkRing, WaiterWakesOnPublishOrFormatChangeOrStopAndOtherwiseAtItsLimit) {
    auto ring = std::make_unique<ChunkRing>();
    Event stop;
    ChunkWaiter waiter(*ring);
    // Nothing published: the wait lasts its limit.
    auto t = Clock::now();
    EXPECT_EQ(waiter.wait(ring->chunkCount(), stop, 30), WaitResult::TimedOut);
    long waited = msSince(t);
    EXPECT_GE(waited, 29);
    EXPECT_LT(waited, 1000);

    // A publish from another thread wakes the waiter, asleep in its wait by then, long before
    // a generous limit, round after round on the same wake.
    for (int round = 0; round < 5; ++round) {
        uint64_t seen = ring->chunkCount();
        std::atomic<int> tid{0};
        std::atomic<WaitResult> result{WaitResult::TimedOut};
        Clock::time_point published;
        std::atomic<long> wokeAfter{-1};
        std::thread sleeper([&] {
            tid = testing::currentThreadId();
            result.store(waiter.wait(seen, stop, 5000));
            wokeAfter.store(msSince(published));
        });
        ASSERT_TRUE(testing::waitUntil([&] { return tid != 0; }));
        EXPECT_TRUE(testing::waitUntilSleeping(tid));
        EXPECT_EQ(ring->chunkCount(), seen) << "round " << round;
        published = Clock::now();
        writePattern(*ring, seen);
        sleeper.join();
        EXPECT_EQ(result.load(), WaitResult::Ready) << "round " << round;
        EXPECT_LT(wokeAfter.load(), 2000) << "round " << round;
    }

    // A chunk published before the wait: no sleep at all.
    uint64_t stale = ring->chunkCount();
    writePattern(*ring, stale);
    t = Clock::now();
    EXPECT_EQ(waiter.wait(stale, stop, 5000), WaitResult::Ready);
    EXPECT_LT(msSince(t), 1000);

    // The stop event ends a wait; a format change wakes it like a chunk.
    stop.set();
    EXPECT_EQ(waiter.wait(ring->chunkCount(), stop, 5000), WaitResult::Stopped);
    stop.reset();
    const int changeWaiter = testing::currentThreadId();
    std::thread changer([&] {
        testing::waitUntilSleeping(changeWaiter);
        ring->changeFormat();
    });
    t = Clock::now();
    EXPECT_EQ(waiter.wait(ring->chunkCount(), stop, 5000), WaitResult::Ready);
    EXPECT_LT(msSince(t), 2000);
    changer.join();
}

TEST(ChunkRing, ManyWaitersAllWakeOnOnePublish) {
    auto ring = std::make_unique<ChunkRing>();
    constexpr int kSleepers = 16;
    uint64_t seen = ring->chunkCount();
    Event stop;
    std::atomic<int> woken{0};
    std::atomic<int> waiting{0};
    std::vector<std::thread> sleepers;
    for (int i = 0; i < kSleepers; ++i) {
        sleepers.emplace_back([&] {
            ChunkWaiter waiter(*ring);
            waiting.fetch_add(1);
            if (waiter.wait(seen, stop, 10000) == WaitResult::Ready) woken.fetch_add(1);
        });
    }
    ASSERT_TRUE(testing::waitUntil([&] { return waiting.load() == kSleepers; }, 10000, 1));
    auto t = Clock::now();
    writePattern(*ring, 0);
    for (auto& s : sleepers) s.join();
    EXPECT_EQ(woken.load(), kSleepers);
    EXPECT_LT(msSince(t), 5000);
}

}  // namespace
}  // namespace aircaster
