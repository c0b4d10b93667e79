/*
 * Converts the wave format record between its little-endian file layout and the struct, field by
 * field, so struct padding and host byte order play no part.
 */
#include "audio/formats/wave_format.h"

#include <algorithm>

#include "audio/formats/file_bytes.h"

namespace aircaster {

WaveFormat WaveFormat::parse(const uint8_t* body, size_t size) {
    WaveFormat f;
    // Too short a body yields the defaults, recognisable by a sampleRate of 0.
    if (size < 16) return f;
    f.formatTag = le16(body);
    f.channels = le16(body + 2);
    f.sampleRate = le32(body + 4);
    f.byteRate = le32(body + 8);
    f.blockAlign = le16(body + 12);
    f.bitsPerSample = le16(body + 14);
    f.extraSize = size >= kWaveFormatBytes ? le16(body + 16) : 0;
    if (size > kWaveFormatBytes) {
        // extraSize keeps the declared value even when fewer bytes exist: a 20-byte body declaring
        // 22 gives two extra bytes.
        size_t n = std::min<size_t>(f.extraSize, size - kWaveFormatBytes);
        f.extra.assign(body + kWaveFormatBytes, body + kWaveFormatBytes + n);
    }
    return f;
}

std::vector<uint8_t> WaveFormat::bytes() const {
    std::vector<uint8_t> out;
    out.reserve(kWaveFormatBytes + extra.size());
    appendLe16(out, formatTag);
    appendLe16(out, channels);
    appendLe32(out, sampleRate);
    appendLe32(out, byteRate);
    appendLe16(out, blockAlign);
    appendLe16(out, bitsPerSample);
    // Written from the actual count, not extraSize, so the record matches what follows it.
    appendLe16(out, static_cast<uint16_t>(extra.size()));
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

}  // namespace aircaster
