#include "web/chunk_mirror.h"

namespace aircaster {

namespace {

size_t mirrorSlot(int64_t number) {
    constexpr auto slots = static_cast<int64_t>(ChunkRing::kSlots);
    return static_cast<size_t>((number % slots + slots) % slots);
}

}  // namespace

ChunkMirror::ChunkMirror(const ChunkRing& ring)
    : ring_(ring), bytes_(new uint8_t[ChunkRing::kSlots * ChunkRing::kChunkBytes]) {
    numbers_.fill(kNone);
}

bool ChunkMirror::chunk(int64_t number, std::span<const uint8_t>& bytes) {
    size_t slot = mirrorSlot(number);
    uint8_t* data = bytes_.get() + slot * ChunkRing::kChunkBytes;
    // A chunk counts as gone as soon as the ring has dropped it, copied or not, so that a
    // lapped listener jumps whether or not others were sent the chunk.
    if (!ring_.holds(number)) return false;
    if (numbers_[slot] != number) {
        int n = ring_.copyChunk(number, std::span<uint8_t>(data, ChunkRing::kChunkBytes));
        if (n < 0) {
            // The copy may be torn: the slot holds nothing now.
            numbers_[slot] = kNone;
            return false;
        }
        numbers_[slot] = number;
        sizes_[slot] = static_cast<uint16_t>(n);
    }
    bytes = std::span<const uint8_t>(data, sizes_[slot]);
    return true;
}

}  // namespace aircaster
