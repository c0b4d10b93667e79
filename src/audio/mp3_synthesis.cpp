#include "audio/mp3_synthesis.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "audio/mp3_math_tables.h"
#include "audio/mp3_tables.h"

namespace aircaster::mp3 {

namespace {

struct Window {
    float d[512];  // the window D[i] as floats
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
}

AIRCASTER_MP3_VECTOR_CLONES AIRCASTER_MP3_NO_COVERAGE void Mp3Synthesis::run(
    const float (*slots)[kSubbands], int count, int32_t* out, int stride) {
    const float* d = window().d;
    if (count > kMaxSynthesisSlots) count = kMaxSynthesisSlots;
    // Matrixing: V[i] = sum_k cos((16 + i)(2k + 1)pi/64) S[k] follows, by the symmetries of the
    // cosine, from X[m] = sum_k cos(m(2k + 1)pi/64) S[k], a 32-point DCT:
    // V[0..16] = X[16..32], V[17..47] = -X[31..1], V[48..63] = -X[0..15], with X[32] = 0.
    const Mp3MathTables& mt = mp3MathTables();
    for (int slot = 0; slot < count; ++slot) {
        // 32 x 32 multiply-adds as 4 x 32 vector operations; silent subbands are skipped.
        // (Four named accumulators: compilers keep them in registers, not an array of them.)
        Vec8 x0 = {};
        Vec8 x1 = {};
        Vec8 x2 = {};
        Vec8 x3 = {};
        const float* in = slots[slot];
        for (int k = 0; k < kSubbands; ++k) {
            const float sk = in[k];
            if (sk == 0.0f) continue;
            const float* c = mt.synthesisCos[k];
            Vec8 c0;
            Vec8 c1;
            Vec8 c2;
            Vec8 c3;
            loadVec8(c0, c);
            loadVec8(c1, c + 8);
            loadVec8(c2, c + 16);
            loadVec8(c3, c + 24);
            x0 += c0 * sk;
            x1 += c1 * sk;
            x2 += c2 * sk;
            x3 += c3 * sk;
        }
        float x[33];
        storeVec8(x, x0);
        storeVec8(x + 8, x1);
        storeVec8(x + 16, x2);
        storeVec8(x + 24, x3);
        x[32] = 0.0f;
        float* v = v_ + 64 * (kSynthesisHistory + slot);
        for (int i = 0; i <= 16; ++i) v[i] = x[16 + i];
        for (int i = 17; i < 48; ++i) v[i] = -x[48 - i];
        for (int i = 48; i < 64; ++i) v[i] = -x[i - 48];
    }
    // Windowing: out[j] = sum over i = 0..7 of D[64i + j] V[128i + j] + D[64i + 32 + j] V[128i +
    // 96 + j], where V[64n + e] is element e of the block n slots older than the newest.
    constexpr float kLimit = 2147483520.0f;
    const Vec8 hi = {kLimit, kLimit, kLimit, kLimit, kLimit, kLimit, kLimit, kLimit};
    const Vec8 lo = -hi;
    for (int slot = 0; slot < count; ++slot) {
        const float* newest = v_ + 64 * (kSynthesisHistory + slot);
        Vec8 acc0 = {};
        Vec8 acc1 = {};
        Vec8 acc2 = {};
        Vec8 acc3 = {};
        for (int i = 0; i < 8; ++i) {
            const float* va = newest - 128 * i;
            const float* vb = newest - 128 * i - 64 + 32;
            const float* da = d + 64 * i;
            const float* db = d + 64 * i + 32;
            Vec8 w;
            Vec8 v;
            Vec8 w2;
            Vec8 v2;
            loadVec8(w, da);
            loadVec8(v, va);
            loadVec8(w2, db);
            loadVec8(v2, vb);
            acc0 += w * v + w2 * v2;
            loadVec8(w, da + 8);
            loadVec8(v, va + 8);
            loadVec8(w2, db + 8);
            loadVec8(v2, vb + 8);
            acc1 += w * v + w2 * v2;
            loadVec8(w, da + 16);
            loadVec8(v, va + 16);
            loadVec8(w2, db + 16);
            loadVec8(v2, vb + 16);
            acc2 += w * v + w2 * v2;
            loadVec8(w, da + 24);
            loadVec8(v, va + 24);
            loadVec8(w2, db + 24);
            loadVec8(v2, vb + 24);
            acc3 += w * v + w2 * v2;
        }
        const Vec8 acc[4] = {acc0, acc1, acc2, acc3};
        // Not clipped, only kept inside the integer range so that damaged input converts
        // defined (a NaN becomes the upper limit).
        int32_t* o = out + static_cast<std::ptrdiff_t>(32) * slot * stride;
        for (int q = 0; q < 4; ++q) {
            Vec8 a = acc[q] < hi ? acc[q] : hi;
            a = a > lo ? a : lo;
            Vec8i n = __builtin_convertvector(a, Vec8i);
            for (int j = 0; j < 8; ++j) o[(8 * q + j) * stride] = n[j];
        }
    }
    std::memmove(v_, v_ + 64 * count, sizeof(float) * 64 * kSynthesisHistory);
}

}  // namespace aircaster::mp3
