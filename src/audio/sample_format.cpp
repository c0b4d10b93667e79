/*
 * Converts whole buffers between PCM encodings and the 32-bit sample format by passing a
 * per-sample lambda to convertEachSample. The 16-bit decoders read two bytes per counted sample.
 */
#include "audio/sample_format.h"

namespace aircaster {

void toPcm16(const int32_t* samples, int16_t* out, size_t count) {
    convertEachSample(count, [&](size_t i) { out[i] = toPcm16Sample(samples[i]); });
}

void decodePcm16Le(const uint8_t* bytes, int32_t* samples, size_t count) {
    convertEachSample(count, [&](size_t i) {
        // The cast restores the sign: bytes 0x00 0x80 form 0x8000, which becomes -32768 and then
        // -524288.
        auto v = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        samples[i] = fromPcm16(v);
    });
}

void decodePcm16Be(const uint8_t* bytes, int32_t* samples, size_t count) {
    convertEachSample(count, [&](size_t i) {
        auto v = static_cast<int16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
        samples[i] = fromPcm16(v);
    });
}

void decodePcm8Unsigned(const uint8_t* bytes, int32_t* samples, size_t count) {
    convertEachSample(count, [&](size_t i) { samples[i] = fromPcm8Unsigned(bytes[i]); });
}

void decodePcm8Signed(const uint8_t* bytes, int32_t* samples, size_t count) {
    // Without the cast, 0xFF would count as 255 instead of -1.
    convertEachSample(
        count, [&](size_t i) { samples[i] = fromPcm8Signed(static_cast<int8_t>(bytes[i])); });
}

}  // namespace aircaster
