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

// The filterbank and transform loops also get a copy built for AVX2, picked at load time on
// processors that have it.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define AIRCASTER_MP3_VECTOR_CLONES __attribute__((target_clones("avx2,fma", "default")))
#else
#define AIRCASTER_MP3_VECTOR_CLONES
#endif

// Eight floats handled as one value (two SSE or one AVX register); unaligned memory is moved
// in and out with loadVec8 / storeVec8.
typedef float Vec8 __attribute__((vector_size(32)));
typedef int32_t Vec8i __attribute__((vector_size(32)));

// (Passed by reference: a 32-byte vector passed by value would depend on the AVX calling
// convention.)
inline void loadVec8(Vec8& v, const float* p) {
    __builtin_memcpy(&v, p, sizeof v);
}
inline void storeVec8(float* p, const Vec8& v) {
    __builtin_memcpy(p, &v, sizeof v);
}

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
