#pragma once
// The stream loop's own copy of the chunks of one ring that its listeners are sent. Each
// chunk is copied once, on first use, and checked to be whole; every listener's send then
// reads the copy, so no send ever reads a slot the encoder is refilling, and no listener
// needs a copy of its own.
#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "live/chunk_ring.h"

namespace aircaster {

class ChunkMirror {
public:
    explicit ChunkMirror(const ChunkRing& ring);

    const ChunkRing& ring() const { return ring_; }
    // The bytes of chunk `number` (none for a slot never written); false when the ring does
    // not hold the chunk.
    bool chunk(int64_t number, std::span<const uint8_t>& bytes);

private:
    static constexpr int64_t kNone = INT64_MIN;

    const ChunkRing& ring_;
    // Slot s holds a chunk whose number maps to ring slot s; left uninitialised, so that only
    // the bytes of chunks that were sent take memory.
    std::unique_ptr<uint8_t[]> bytes_;
    std::array<int64_t, ChunkRing::kSlots> numbers_;
    std::array<uint16_t, ChunkRing::kSlots> sizes_{};
};

}  // namespace aircaster
