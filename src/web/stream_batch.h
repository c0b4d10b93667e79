#pragma once
// One send to one live listener: the unsent tail of its last chunk, then every chunk it is
// owed up to the newest, in a single call. More than one piece is first copied into one
// buffer: one send of a buffer costs less than one sendmsg of its pieces (measured with 1000
// ms between sends, about 12 pieces a send). After the send, the listener moves past what its
// socket took, and the rest of a chunk the socket took only in part becomes its new tail.
//
// A listener who asked for metadata is sent its blocks within the same call: each chunk that
// reaches the listener's next block goes out as the sound before it, the block, and the sound
// after it, and those pieces count as one chunk (their unsent rest is the tail).
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "live/chunk_ring.h"
#include "web/chunk_mirror.h"
#include "web/icy_metadata.h"
#include "web/live_listener.h"

namespace aircaster {

class StreamBatch {
public:
    StreamBatch();

    // Collects what `listener` is owed; stops early at a chunk the ring no longer holds.
    void gather(const LiveListener& listener, ChunkMirror& mirror);
    // The same for a listener who asked for metadata, at `position`, with `title` the
    // stream's title now (kept unchanged until take()).
    void gather(const LiveListener& listener, ChunkMirror& mirror, const IcyPosition& position,
                const IcyAnnouncement& title);
    size_t bytes() const { return bytes_; }
    // Gathering stopped at a chunk that is gone: the listener was lapped.
    bool lapped() const { return lapped_; }
    // Every chunk up to the newest was gathered.
    bool complete() const { return complete_; }

    // Sends the batch with one call: the bytes the socket took (0 when it was full), or -1
    // when the send failed.
    long send(int fd);
    // Moves `listener` past the first `sent` bytes; a chunk it passes restarts its waiting.
    // True when the whole batch went out. A listener who asked for metadata passes its
    // `position` too.
    bool take(LiveListener& listener, size_t sent, IcyPosition* position = nullptr) const;

private:
    // Room for the tail and one chunk per ring slot, each cut in two around a block.
    static constexpr size_t kMaxParts = 3 * ChunkRing::kSlots + 1;
    // The sound of a tail and a chunk per slot, and more blocks than that much sound reaches.
    static constexpr size_t kMaxBytes =
        (ChunkRing::kSlots + 1) * ChunkRing::kChunkBytes +
        ((ChunkRing::kSlots + 1) * ChunkRing::kChunkBytes / kIcyMetaInterval + 2) *
            kMaxIcyBlockBytes;

    // A tail, a chunk or a piece of one, with the number of the chunk that follows it; a
    // piece that does not end its chunk has `ends` false.
    struct Part {
        int64_t next;
        const uint8_t* data;
        uint32_t size;
        uint32_t end;  // bytes of the batch up to the end of this part
        bool ends;
    };

    void add(int64_t next, const uint8_t* data, size_t size, bool ends = true);

    std::array<Part, kMaxParts> parts_;
    // For a listener with metadata: its position after each part that ends a chunk.
    std::array<IcyPosition, kMaxParts> positions_;
    size_t partCount_ = 0;
    size_t filled_ = 0;  // parts that hold bytes
    // The pieces of a send of more than one, one after the other; left uninitialised, so
    // that only what is used takes memory.
    std::unique_ptr<uint8_t[]> buffer_;
    size_t bytes_ = 0;
    bool lapped_ = false;
    bool complete_ = true;
};

}  // namespace aircaster
