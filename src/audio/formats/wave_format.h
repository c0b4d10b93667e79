#pragma once
// The standard wave format record of a RIFF WAVE "fmt " chunk.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace aircaster {

constexpr uint16_t kWaveFormatPcm = 1;
// Bytes of the record without its extra bytes.
constexpr size_t kWaveFormatBytes = 18;

struct WaveFormat {
    uint16_t formatTag = kWaveFormatPcm;
    uint16_t channels = 1;
    uint32_t sampleRate = 0;
    uint32_t byteRate = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t extraSize = 0;
    std::vector<uint8_t> extra;  // extraSize bytes

    // Parses a "fmt " body of at least 16 bytes; below 18 bytes the extra size is 0, and the
    // extra bytes are cut to what the body holds.
    static WaveFormat parse(const uint8_t* body, size_t size);
    // The record as stored in a file: 18 bytes followed by the extra bytes.
    std::vector<uint8_t> bytes() const;
};

}  // namespace aircaster
