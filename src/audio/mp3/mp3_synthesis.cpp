#include "audio/mp3/mp3_synthesis.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "audio/mp3/mp3_math_tables.h"
#include "audio/mp3/mp3_tables.h"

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
        // Two 16 x 16 products (even and odd outputs), 64 vector multiply-adds; silent subbands
        // are skipped four at a time. (Named accumulators: compilers keep them in registers.)
        Vec8 e0 = {};
        Vec8 e1 = {};
        Vec8 o0 = {};
        Vec8 o1 = {};
        // A second set of sums for odd k halves the chains of dependent additions.
        Vec8 e2 = {};
        Vec8 e3 = {};
        Vec8 o2 = {};
        Vec8 o3 = {};
        const float* in = slots[slot];
        for (int k = 0; k < 16; k += 2) {
            const float sum = in[k] + in[31 - k];
            const float diff = in[k] - in[31 - k];
            const float sum2 = in[k + 1] + in[30 - k];
            const float diff2 = in[k + 1] - in[30 - k];
            if (sum == 0.0f && diff == 0.0f && sum2 == 0.0f && diff2 == 0.0f) continue;
            const float* ce = mt.synthesisEven[k];
            const float* co = mt.synthesisOdd[k];
            Vec8 c;
            loadVec8(c, ce);
            e0 += c * sum;
            loadVec8(c, ce + 8);
            e1 += c * sum;
            loadVec8(c, co);
            o0 += c * diff;
            loadVec8(c, co + 8);
            o1 += c * diff;
            loadVec8(c, ce + 16);
            e2 += c * sum2;
            loadVec8(c, ce + 24);
            e3 += c * sum2;
            loadVec8(c, co + 16);
            o2 += c * diff2;
            loadVec8(c, co + 24);
            o3 += c * diff2;
        }
        e0 += e2;
        e1 += e3;
        o0 += o2;
        o1 += o3;
        // X[2m] = e0[m], X[2m + 16] = e1[m], X[2m + 1] = o0[m], X[2m + 17] = o1[m], placed
        // straight into the block: V[0..16] = X[16..32], V[17..47] = -X[31..1], V[48..63] =
        // -X[0..15].
        float* v = v_ + 64 * (kSynthesisHistory + slot);
        float ev0[8];
        float ev1[8];
        float od0[8];
        float od1[8];
        storeVec8(ev0, e0);
        storeVec8(ev1, e1);
        storeVec8(od0, o0);
        storeVec8(od1, o1);
        for (int m = 0; m < 8; ++m) {
            v[2 * m] = ev1[m];
            v[2 * m + 1] = od1[m];
            v[32 - 2 * m] = -ev1[m];
            v[31 - 2 * m] = -od1[m];
            v[47 - 2 * m] = -od0[m];
            v[48 + 2 * m] = -ev0[m];
            v[49 + 2 * m] = -od0[m];
        }
        for (int m = 1; m < 8; ++m) v[48 - 2 * m] = -ev0[m];
        v[16] = 0.0f;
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
