#pragma once
// The hand-over between one live encoder and any number of stream connections: 64 slots of
// up to 2048 bytes of MP3 data. One writer, lock-free readers.
//
// Invariants: the writer fills slot (writeIndex + 1) % 64, then publishes it by storing the
// new writeIndex and the running chunk count with release order. Chunk number c (counting
// from 0 since the ring was made) lives in slot (c + 1) % 64 — so a fresh ring's first chunk
// lands in slot 1 — and is overwritten when chunk c + 64 is written, which begins only after
// count reaches c + 64. A reader copies a slot and then checks with acquire order that count
// is still below c + 64; if not, the copy may be torn and the reader was lapped: it jumps back
// to 32 chunks behind the newest. No slot is ever sent while it is being rewritten.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "platform/event.h"
#include "platform/poll_wake.h"

#include "live/stream_figures.h"

namespace aircaster {

class ChunkRing {
public:
    static constexpr size_t kSlots = 64;
    static constexpr size_t kChunkBytes = 2048;
    // A new reader starts this many chunks behind the newest.
    static constexpr size_t kReaderLag = 32;

    ChunkRing();
    ChunkRing(const ChunkRing&) = delete;
    ChunkRing& operator=(const ChunkRing&) = delete;

    // Writer: the buffer of the next slot, to read encoder output straight into.
    std::span<uint8_t> nextSlot();
    // Writer: publishes the next slot with n valid bytes and gives the wakes of the readers
    // who armed them.
    void publish(size_t n);
    // Writer: copies n <= 2048 bytes into the next slot and publishes it.
    void putChunk(std::span<const uint8_t> bytes);

    // The slot written last.
    uint8_t newestIndex() const;
    // Chunks published since the ring was made.
    uint64_t chunkCount() const;

    // Readers that keep their own position count chunks from 0, the ring's first; numbers
    // below 0 stand for slots never written, which hold nothing.
    // The number a new reader starts at: 32 chunks behind the newest, but not before the
    // first chunk of the current format.
    int64_t readerStart() const;
    // True when chunk `number` has been published and not yet overwritten.
    bool holds(int64_t number) const;
    // Copies chunk `number` into `out` (2048 bytes) and returns its size; -1 when the ring
    // does not hold it, before or after the copy (which may then be torn).
    int copyChunk(int64_t number, std::span<uint8_t> out) const;

    // One listener's position, counted in chunks.
    class Reader {
    public:
        // Starts 32 chunks behind the newest (nothing is sent for never-written slots).
        explicit Reader(const ChunkRing& ring);
        // Copies the next chunk into `out` (2048 bytes) and returns its size (which may be 0
        // for a slot never written); -1 when the reader has caught up. A lapped reader
        // first jumps back to 32 behind the newest.
        int next(std::span<uint8_t> out);
        // True when a chunk is waiting.
        bool hasNext() const;
        // Times this reader was lapped and jumped.
        int laps() const { return laps_; }
        // The ring slot the reader sent last.
        uint8_t position() const;

    private:
        const ChunkRing& ring_;
        int64_t next_;  // number of the next chunk to send; negative for slots never written
        int laps_ = 0;
    };

    // Readers that poll: every wake added here is given at each publish and format change
    // that follows its arm. A wake is removed before it is destroyed; a reader may add the
    // same wake to several rings.
    void addWake(PollWake& wake) const;
    void removeWake(PollWake& wake) const;

    // Writer: the chunks published from now on are of another MP3 format (a new bitrate or
    // rate); listeners of the old one end, and no new reader starts before the change.
    void changeFormat();
    // Changes so far: a reader that saw another value must end its stream.
    uint32_t format() const { return format_.load(std::memory_order_acquire); }
    // The number of the first chunk of the current format (very negative before any change).
    int64_t formatStart() const { return formatStart_.load(std::memory_order_acquire); }

    // The stream's figures, counted by whoever sends it and by its encoder; in a cache line
    // of their own, so counting never slows the readers of the ring's count.
    StreamFigures& figures() const { return figures_; }

private:
    uint8_t chunks_[kSlots][kChunkBytes];
    std::atomic<uint16_t> sizes_[kSlots];
    std::atomic<uint8_t> writeIndex_{0};
    std::atomic<uint64_t> count_{0};
    void giveWakes();

    // The readers' wakes. The writer takes the lock only while there are any, and it guards
    // nothing but the list: the writer never waits for what a reader does.
    mutable std::mutex wakesLock_;
    mutable std::vector<PollWake*> wakes_;
    mutable std::atomic<size_t> wakeCount_{0};
    std::atomic<uint32_t> format_{0};
    // The number of the first chunk of the current format.
    std::atomic<int64_t> formatStart_{INT64_MIN};
    mutable StreamFigures figures_;
};

// A thread's wait for the next chunk of one ring, for a reader outside a poll loop: the
// thread sleeps on the ring's wake and its stop event.
class ChunkWaiter {
public:
    explicit ChunkWaiter(const ChunkRing& ring);
    ~ChunkWaiter();
    ChunkWaiter(const ChunkWaiter&) = delete;
    ChunkWaiter& operator=(const ChunkWaiter&) = delete;

    // Returns once the ring's chunk count differs from `seen` or its format changed (Ready),
    // `stop` is set (Stopped), or timeoutMs passed (TimedOut; a negative limit waits without
    // end).
    WaitResult wait(uint64_t seen, const Event& stop, int timeoutMs);

private:
    const ChunkRing& ring_;
    PollWake wake_;
    uint32_t format_;
};

}  // namespace aircaster
