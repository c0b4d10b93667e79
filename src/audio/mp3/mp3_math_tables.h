#pragma once
// Tables of the Layer III decoder computed from formulas once, on first use, and shared by
// every decoder: no transcendental function is called while frames are decoded.
#include <cstdint>

namespace aircaster::mp3 {

inline constexpr int kMaxQuantised = 8206;        // 15 + the largest 13-bit linbits value
inline constexpr int kGainOffset = 256;           // index of exponent 0 in gainPow
inline constexpr int kGainEntries = 512;          // exponents -256..255 (quarter powers of two)
inline constexpr float kOutputScale = 524288.0f;  // full scale 1.0 maps to 2^19

struct Mp3MathTables {
    // |x|^(4/3) for x = 0..8206.
    float pow43[kMaxQuantised + 1];
    // 2^((e - 210) / 4) for e = -256..255 at index e + 256: the global gain g = 0..255 and,
    // lowered by subblock gain and scale factors in quarter steps, every band gain.
    float gainPow[kGainEntries];
    // The synthesis matrixing cosines cos((16 + i)(2k + 1)pi/64) x 2^19 reduce, by the symmetries
    // of the cosine, to the 32-point DCT X[m] = sum_k cos(m(2k + 1)pi/64) S[k], and that splits
    // into even outputs from S[k] + S[31-k] with cos(2m'(2k + 1)pi/64) and odd outputs from
    // S[k] - S[31-k] with cos((2m' + 1)(2k + 1)pi/64), k, m' = 0..15; both stored [k][m'].
    float synthesisEven[16][16];
    float synthesisOdd[16][16];
    // The 36-point IMDCT through the 18-point DCT-IV C[n] = sum_k X[k] cos(pi/18 (n + 1/2)(k +
    // 1/2)): C[n] = D[n] + D[n + 1] where D is the 18-point DCT-II of X[k] imdctPre[k], and that
    // DCT-II splits into two 9-point DCT-IIs (cos9), of X'[k] + X'[17-k] (even outputs) and of
    // (X'[k] - X'[17-k]) imdctMid[k] (odd outputs as sums of neighbours).
    float imdctPre[18];  // 1 / (2 cos((2k + 1)pi / 72))
    float imdctMid[9];   // 1 / (2 cos((2k + 1)pi / 36))
    float cos9[9][9];    // cos(m(2k + 1)pi / 18), [k][m]
    // Windows of block types 0, 1 and 3 (type 2 uses short12Window), 36 values each.
    float window36[4][36];
    // The 12-point IMDCT cos(pi/24 (2i + 1 + 6)(2k + 1)) with its sine window, [k][i].
    float imdct12[6][12];
    // Anti-alias butterfly coefficients.
    float aliasCs[8];
    float aliasCa[8];
    // MPEG-1 intensity ratios for positions 0..6: left and right factors.
    float intensityLeft[7];
    float intensityRight[7];
    // MPEG-2 intensity factors: [intensity-scale bit][position] = io^k for the reduced channel.
    float lsfIntensity[2][32];
};

// The shared tables, filled on the first call.
const Mp3MathTables& mp3MathTables();

}  // namespace aircaster::mp3
