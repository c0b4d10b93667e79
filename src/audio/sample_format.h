#pragma once
// The sample format every stream delivers and every sink takes: signed 32-bit integers,
// interleaved by channel, a 16-bit value v held as v * 16 (16-bit full scale is +-0x7FFF0).
// Lengths, positions and counts are in frames (one sample of each channel). Here are the
// conversions between it and the plain PCM encodings of files and pipes.
#include <cstddef>
#include <cstdint>

namespace aircaster {

// 16-bit full scale in the sample format.
constexpr int32_t kPeak16 = 0x7FFF0;
// The most frames a caller asks for in one read; work buffers are sized for this.
constexpr int32_t kMaxReadFrames = 8192;

// ---- Sample conversions -------------------------------------------------------------------

constexpr int32_t fromPcm16(int16_t v) {
    return int32_t{v} * 16;
}
constexpr int32_t fromPcm8Unsigned(uint8_t u) {
    return (int32_t{u} - 128) * 4096;
}
constexpr int32_t fromPcm8Signed(int8_t s) {
    return int32_t{s} * 4096;
}
// Back to 16 bits: (x + 8) >> 4 with an arithmetic shift. A value outside the 16-bit range
// (which the peak limiter keeps from ever reaching a 16-bit sink) saturates instead of
// wrapping around.
constexpr int16_t toPcm16Sample(int32_t x) {
    int64_t v = (int64_t{x} + 8) >> 4;
    if (v > 32767) v = 32767;
    if (v < -32768) v = -32768;
    return static_cast<int16_t>(v);
}

// Whole-buffer conversions. `count` is a number of samples (not frames).
void toPcm16(const int32_t* samples, int16_t* out, size_t count);
void decodePcm16Le(const uint8_t* bytes, int32_t* samples, size_t count);
void decodePcm16Be(const uint8_t* bytes, int32_t* samples, size_t count);
void decodePcm8Unsigned(const uint8_t* bytes, int32_t* samples, size_t count);
void decodePcm8Signed(const uint8_t* bytes, int32_t* samples, size_t count);
// Converts `count` encoded samples starting at `bytes` to the sample format.
using SampleDecoder = void (*)(const uint8_t* bytes, int32_t* samples, size_t count);

// Calls convert(i) for every i below count, in steps of eight with a tail loop, so that the
// conversion loops of the sample format and of the codecs vectorise alike.
template <class Convert>
void convertEachSample(size_t count, Convert convert) {
    constexpr size_t kStep = 8;
    size_t i = 0;
    for (; i + kStep <= count; i += kStep) {
        for (size_t k = 0; k < kStep; ++k) convert(i + k);
    }
    for (; i < count; ++i) convert(i);
}

}  // namespace aircaster
