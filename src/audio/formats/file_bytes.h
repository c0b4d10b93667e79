#pragma once
// Small helpers of the file readers and writers: whole reads, chunk searches, frame counts
// and fixed-endian fields.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/shared_file.h"

namespace aircaster {

// Reads exactly `size` bytes unless the file ends or fails first; the count read.
size_t readUpTo(SharedFile& file, uint8_t* data, size_t size);
inline bool readFully(SharedFile& file, uint8_t* data, size_t size) {
    return readUpTo(file, data, size) == size;
}

// The byte order of a container's size fields: RIFF is little-endian, IFF (AIFF) big-endian.
enum class ByteOrder { Little, Big };

// Walks 8-byte chunk headers (a four-character id, a 32-bit size in `order`) from the file's
// position until the chunk `id`, and leaves the file at its body with `size` set. Other chunks
// are skipped by their size rounded up to even. False at the end of the file or at a size with
// its top bit set.
bool findChunk(SharedFile& file, const char* id, ByteOrder order, uint32_t& size);

// A frame count or position held in 32 bits, saturated.
inline int32_t clampFrames(int64_t frames) {
    return static_cast<int32_t>(std::clamp<int64_t>(frames, INT32_MIN, INT32_MAX));
}

// Where a read of `frames` frames falls in a file reader's stream. Every read advances the
// position by the whole count (kept in 32 bits); frames before frame 0 stay zero (`leading`
// of them at the start of the buffer), and with a known length (not negative) the frames past
// it are not taken from the file. `take` may be 0 or less: nothing to read.
struct ReadWindow {
    int64_t leading = 0;
    int64_t take = 0;
};
inline ReadWindow advanceRead(int32_t& position, int32_t frames, int64_t length) {
    const int64_t end = int64_t{position} + frames;
    position = static_cast<int32_t>(end > INT32_MAX ? INT32_MAX : end);
    ReadWindow w;
    if (end <= 0) return w;
    w.take = end < frames ? end : frames;
    w.leading = frames - w.take;
    if (length >= 0 && end > length) w.take -= end - length;
    return w;
}

inline uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t le32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline uint16_t be16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline uint32_t be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

inline void appendLe16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void appendLe32(std::vector<uint8_t>& out, uint32_t v) {
    appendLe16(out, static_cast<uint16_t>(v));
    appendLe16(out, static_cast<uint16_t>(v >> 16));
}

}  // namespace aircaster
