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
inline constexpr int kSynthesisHistory = 15;   // earlier 64-value V blocks the window reaches
inline constexpr int kMaxSynthesisSlots = 18;  // time slots filtered in one call (a granule)

class Mp3Synthesis {
public:
    Mp3Synthesis();
    void reset();
    // Filters `count` (at most 18) time slots of 32 subband samples each. Slot s writes its 32
    // samples to out[(32 s + j) * stride], j = 0..31.
    void run(const float (*slots)[kSubbands], int count, int32_t* out, int stride);

private:
    // The V vector as consecutive 64-value blocks, oldest first: the history, then one block
    // per slot of the call. A whole granule's blocks are written before any is read, so the
    // window never waits for values just stored.
    float v_[(kSynthesisHistory + kMaxSynthesisSlots) * 64];
};

}  // namespace aircaster::mp3
