/*
 * Expands each companded byte to a 16-bit value from its segment and mantissa bits, then puts
 * whole buffers of them on the sample format's scale.
 */
#include "audio/formats/g711.h"

#include "audio/sample_format.h"

namespace aircaster {

int16_t muLawToLinear(uint8_t code) {
    constexpr int kBias = 0x84;
    unsigned u = ~code & 0xFFu;
    int segment = (u >> 4) & 7;
    int mantissa = u & 0x0F;
    // The bias goes in before the shift and comes out after it: code 0x80 gives (120 + 132) << 7 =
    // 32256, less 132 = 32124.
    int magnitude = (((mantissa << 3) + kBias) << segment) - kBias;
    // In the stored byte bit 7 set means positive (it is clear after the inversion).
    return static_cast<int16_t>((u & 0x80) ? -magnitude : magnitude);
}

int16_t aLawToLinear(uint8_t code) {
    unsigned a = code ^ 0x55u;
    int segment = (a >> 4) & 7;
    int mantissa = a & 0x0F;
    int magnitude = (mantissa << 4) + 8;
    // Segments 0 and 1 share one step size, hence the shift by segment - 1: code 0xAA gives (248 +
    // 256) << 6 = 32256.
    if (segment != 0) magnitude = (magnitude + 0x100) << (segment - 1);
    return static_cast<int16_t>((a & 0x80) ? magnitude : -magnitude);
}

void decodeMuLaw(const uint8_t* bytes, int32_t* samples, size_t count) {
    convertEachSample(count, [&](size_t i) { samples[i] = fromPcm16(muLawToLinear(bytes[i])); });
}

void decodeALaw(const uint8_t* bytes, int32_t* samples, size_t count) {
    convertEachSample(count, [&](size_t i) { samples[i] = fromPcm16(aLawToLinear(bytes[i])); });
}

}  // namespace aircaster
