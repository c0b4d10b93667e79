/*
 * Repeats short reads until the request is filled or a read returns zero or less.
 */
#include "audio/file_bytes.h"

namespace aircaster {

size_t readUpTo(SharedFile& file, uint8_t* data, size_t size) {
    size_t got = 0;
    while (got < size) {
        long n = file.read(std::span<uint8_t>(data + got, size - got));
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    return got;
}

}  // namespace aircaster
