#pragma once
// Small helpers of the file readers: whole reads and fixed-endian fields.
#include <cstddef>
#include <cstdint>

#include "platform/shared_file.h"

namespace aircaster {

// Reads exactly `size` bytes unless the file ends or fails first; the count read.
size_t readUpTo(SharedFile& file, uint8_t* data, size_t size);
inline bool readFully(SharedFile& file, uint8_t* data, size_t size) {
    return readUpTo(file, data, size) == size;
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

}  // namespace aircaster
