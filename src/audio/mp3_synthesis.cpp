#include "audio/mp3_synthesis.h"

#include <cmath>
#include <cstring>

#include "audio/mp3_math_tables.h"
#include "audio/mp3_tables.h"

namespace aircaster::mp3 {

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Tables {
    float d[512];   // the window D[i] with the output scale 2^19 folded in
    float c32[16];  // 1 / (2 cos((2k + 1) pi / 64)), the odd-half factors of each DCT size
    float c16[8];
    float c8[4];
    float c4[2];
    float c2[1];
};

const Tables& tables() {
    static Tables t;
    static const bool filled = [] {
        for (int i = 0; i < 512; ++i)
            t.d[i] = static_cast<float>(kSynthesisWindow[i]) / 65536.0f * kOutputScale;
        auto fill = [](float* c, int n) {
            for (int k = 0; k < n / 2; ++k)
                c[k] = static_cast<float>(0.5 / std::cos((2 * k + 1) * kPi / (2 * n)));
        };
        fill(t.c32, 32);
        fill(t.c16, 16);
        fill(t.c8, 8);
        fill(t.c4, 4);
        fill(t.c2, 2);
        return true;
    }();
    (void)filled;
    return t;
}

// out[m] = sum over k of in[k] cos(m(2k + 1)pi / 2N), by halving: the even outputs are the
// half-size transform of in[k] + in[N-1-k]; the odd outputs are sums of neighbouring outputs
// of the half-size transform of (in[k] - in[N-1-k]) / (2 cos((2k + 1)pi / 2N)).
template <int N>
inline void dct2(const float* in, float* out, const float* const* factors) {
    if constexpr (N == 1) {
        out[0] = in[0];
    } else {
        constexpr int H = N / 2;
        const float* c = factors[0];
        float a[H];
        float b[H];
        for (int k = 0; k < H; ++k) {
            a[k] = in[k] + in[N - 1 - k];
            b[k] = (in[k] - in[N - 1 - k]) * c[k];
        }
        float ya[H];
        float yb[H + 1];
        dct2<H>(a, ya, factors + 1);
        dct2<H>(b, yb, factors + 1);
        yb[H] = 0.0f;
        for (int m = 0; m < H; ++m) {
            out[2 * m] = ya[m];
            out[2 * m + 1] = yb[m] + yb[m + 1];
        }
    }
}

}  // namespace

Mp3Synthesis::Mp3Synthesis() {
    reset();
}

void Mp3Synthesis::reset() {
    std::memset(v_, 0, sizeof v_);
    offset_ = 0;
}

AIRCASTER_MP3_VECTOR_CLONES AIRCASTER_MP3_NO_COVERAGE void Mp3Synthesis::run(const float* s,
                                                                             int32_t* out,
                                                                             int stride) {
    const Tables& tb = tables();
    const float* d = tb.d;
    // Matrixing: V[i] = sum_k cos((16 + i)(2k + 1)pi/64) S[k] follows, by the symmetries of the
    // cosine, from X[m] = sum_k cos(m(2k + 1)pi/64) S[k], a 32-point DCT:
    // V[0..16] = X[16..32], V[17..47] = -X[31..1], V[48..63] = -X[0..15], with X[32] = 0.
    static const float* const factors[5] = {tb.c32, tb.c16, tb.c8, tb.c4, tb.c2};
    float x[33];
    dct2<32>(s, x, factors);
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
    Vec8 acc[4] = {};
    const float* base = v_ + offset_;
    for (int i = 0; i < 8; ++i) {
        const float* va = base + 128 * i;
        const float* vb = base + 128 * i + 96;
        const float* da = d + 64 * i;
        const float* db = d + 64 * i + 32;
        for (int q = 0; q < 4; ++q) {
            Vec8 wa;
            Vec8 xa;
            Vec8 wb;
            Vec8 xb;
            loadVec8(wa, da + 8 * q);
            loadVec8(xa, va + 8 * q);
            loadVec8(wb, db + 8 * q);
            loadVec8(xb, vb + 8 * q);
            acc[q] += wa * xa + wb * xb;
        }
    }
    // Not clipped, only kept inside the integer range so that damaged input converts defined
    // (a NaN becomes the upper limit).
    constexpr float kLimit = 2147483520.0f;
    const Vec8 hi = {kLimit, kLimit, kLimit, kLimit, kLimit, kLimit, kLimit, kLimit};
    const Vec8 lo = -hi;
    for (int q = 0; q < 4; ++q) {
        Vec8 a = acc[q] < hi ? acc[q] : hi;
        a = a > lo ? a : lo;
        Vec8i n = __builtin_convertvector(a, Vec8i);
        for (int j = 0; j < 8; ++j) out[(8 * q + j) * stride] = n[j];
    }
}

}  // namespace aircaster::mp3
