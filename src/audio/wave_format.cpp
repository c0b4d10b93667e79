/*
 * Parses the body of a WAVE format description into fields and writes it back, assembling
 * little-endian values byte by byte so that host byte order and alignment do not matter.
 */
#include "audio/wave_format.h"

#include <algorithm>

namespace aircaster {

namespace {
uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t le32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, static_cast<uint16_t>(v));
    put16(out, static_cast<uint16_t>(v >> 16));
}
}  // namespace

WaveFormat WaveFormat::parse(const uint8_t* body, size_t size) {
    WaveFormat f;
    // A body too short for the fixed fields yields a default-constructed format.
    if (size < 16) return f;
    f.formatTag = le16(body);
    f.channels = le16(body + 2);
    f.sampleRate = le32(body + 4);
    f.byteRate = le32(body + 8);
    f.blockAlign = le16(body + 12);
    f.bitsPerSample = le16(body + 14);
    f.extraSize = size >= kWaveFormatBytes ? le16(body + 16) : 0;
    if (size > kWaveFormatBytes) {
        // Limited to the bytes present: if 22 are declared and 10 remain, extra gets 10 while
        // extraSize stays 22.
        size_t n = std::min<size_t>(f.extraSize, size - kWaveFormatBytes);
        f.extra.assign(body + kWaveFormatBytes, body + kWaveFormatBytes + n);
    }
    return f;
}

std::vector<uint8_t> WaveFormat::bytes() const {
    std::vector<uint8_t> out;
    out.reserve(kWaveFormatBytes + extra.size());
    put16(out, formatTag);
    put16(out, channels);
    put32(out, sampleRate);
    put32(out, byteRate);
    put16(out, blockAlign);
    put16(out, bitsPerSample);
    // Written from extra itself, not extraSize, so the size field matches the bytes that follow.
    put16(out, static_cast<uint16_t>(extra.size()));
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

}  // namespace aircaster
