/*
 * Loops over partial reads until a request is filled, and builds the chunk search on top of that.
 */
#include "audio/formats/file_bytes.h"

#include <array>
#include <cstring>

namespace aircaster {

size_t readUpTo(SharedFile& file, uint8_t* data, size_t size) {
    size_t got = 0;
    while (got < size) {
        // A read may return fewer bytes than asked, so only zero or an error ends the loop.
        long n = file.read(std::span<uint8_t>(data + got, size - got));
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    return got;
}

bool findChunk(SharedFile& file, const char* id, ByteOrder order, uint32_t& size) {
    constexpr size_t kChunkHeaderBytes = 8;
    std::array<uint8_t, kChunkHeaderBytes> h{};
    for (;;) {
        if (!readFully(file, h.data(), h.size())) return false;
        size = order == ByteOrder::Little ? le32(h.data() + 4) : be32(h.data() + 4);
        if (std::memcmp(h.data(), id, 4) == 0) return true;
        if ((size & 0x80000000u) != 0) return false;
        // Skips the pad byte too: size 5 moves 6.
        if (file.seek((int64_t{size} + 1) & ~int64_t{1}, SeekFrom::Current) < 0) return false;
    }
}

}  // namespace aircaster
