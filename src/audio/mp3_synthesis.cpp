#include "audio/mp3_synthesis.h"

#include <cmath>
#include <cstring>

#include "audio/mp3_math_tables.h"
#include "audio/mp3_tables.h"

namespace aircaster::mp3 {

namespace {

struct Window {
    float d[512];  // D[i] as a float
};

const Window& window() {
    static Window w;
    static const bool filled = [] {
        for (int i = 0; i < 512; ++i) w.d[i] = static_cast<float>(kSynthesisWindow[i]) / 65536.0f;
        return true;
    }();
    (void)filled;
    return w;
}

}  // namespace

Mp3Synthesis::Mp3Synthesis() {
    reset();
}

void Mp3Synthesis::reset() {
    std::memset(v_, 0, sizeof v_);
    offset_ = 0;
}

AIRCASTER_MP3_NO_COVERAGE void Mp3Synthesis::run(const float* s, int32_t* out, int stride) {
    const Mp3MathTables& t = mp3MathTables();
    const float* d = window().d;
    // Matrixing: X[m] = sum_k cos(m(2k + 1)pi/64) S[k]; V[i] = cos((16 + i)(2k + 1)pi/64)
    // applied to S follows from X: V[0..16] = X[16..32], V[17..47] = -X[31..1], V[48..63] =
    // -X[0..15].
    float x[33];
    for (int m = 0; m < 32; ++m) x[m] = 0.0f;
    for (int k = 0; k < 32; ++k) {
        float sk = s[k];
        if (sk == 0.0f) continue;
        const float* c = t.synthesisCos[k];
        for (int m = 0; m < 32; ++m) x[m] += c[m] * sk;
    }
    x[32] = 0.0f;
    offset_ = (offset_ - 64) & (kSynthesisRing - 1);
    float* v = v_ + offset_;
    float* vMirror = v_ + ((offset_ + kSynthesisRing) & (2 * kSynthesisRing - 1));
    float nv[64];
    for (int i = 0; i <= 16; ++i) nv[i] = x[16 + i];
    for (int i = 17; i < 48; ++i) nv[i] = -x[48 - i];
    for (int i = 48; i < 64; ++i) nv[i] = -x[i - 48];
    std::memcpy(v, nv, sizeof nv);
    std::memcpy(vMirror, nv, sizeof nv);
    // Windowing: out[j] = sum over i = 0..7 of D[64i + j] V[128i + j] + D[64i + 32 + j] V[128i + 96
    // + j].
    float acc[32];
    for (int j = 0; j < 32; ++j) acc[j] = 0.0f;
    const float* base = v_ + offset_;
    for (int i = 0; i < 8; ++i) {
        const float* va = base + 128 * i;
        const float* vb = base + 128 * i + 96;
        const float* da = d + 64 * i;
        const float* db = d + 64 * i + 32;
        for (int j = 0; j < 32; ++j) acc[j] += da[j] * va[j] + db[j] * vb[j];
    }
    // Not clipped, only kept inside the integer range so that damaged input converts defined.
    constexpr float kLimit = 2147483520.0f;
    for (int j = 0; j < 32; ++j) {
        float a = std::fmin(std::fmax(acc[j], -kLimit), kLimit);
        out[j * stride] = static_cast<int32_t>(a);
    }
}

}  // namespace aircaster::mp3
