#pragma once
// The polyphase synthesis filterbank of one channel: 32 subband samples in, 32 output samples
// out, in single precision at full scale 2^19, truncated to integers.
#include <cstdint>

namespace aircaster::mp3 {

// Filterbank and transform loops have no input-dependent branches worth a fuzzer's coverage
// feedback; leaving them uninstrumented keeps fuzzing fast (sanitizers still check them).
#if defined(__clang__)
#define AIRCASTER_MP3_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define AIRCASTER_MP3_NO_COVERAGE
#endif

inline constexpr int kSubbands = 32;
inline constexpr int kSynthesisRing = 1024;  // the V vector of 16 x 64 values

class Mp3Synthesis {
public:
    Mp3Synthesis();
    void reset();
    // Filters 32 subband samples; writes 32 samples to out[0], out[stride], ...
    void run(const float* subbandSamples, int32_t* out, int stride);

private:
    float v_[kSynthesisRing * 2];  // the ring, stored twice so every window read is contiguous
    int offset_ = 0;               // start of the newest 64 values
};

}  // namespace aircaster::mp3
