/*
 * Computes the decoder's constant tables in double precision and stores them as floats in one
 * shared set. The first call to mp3MathTables() fills the set, and later calls return the same
 * one. No table is derived from another, so the steps of the fill can run in any order.
 */
#include "audio/mp3/mp3_math_tables.h"

#include <cmath>

namespace aircaster::mp3 {

namespace {

constexpr double kPi = 3.14159265358979323846;

void fill(Mp3MathTables& t) {
    // The bound is inclusive because the Huffman pair decoder indexes this table directly with the
    // magnitude, linbits included, and applies the sign afterwards.
    for (int x = 0; x <= kMaxQuantised; ++x)
        t.pow43[x] = static_cast<float>(std::pow(x, 4.0 / 3.0));
    for (int i = 0; i < kGainEntries; ++i) {
        // Index gain + kGainOffset holds 2^((gain - 210) / 4): gain 210 gives 1.0, 214 gives 2.0.
        t.gainPow[i] = static_cast<float>(std::pow(2.0, (i - kGainOffset - 210) / 4.0));
    }
    for (int k = 0; k < 16; ++k) {
        for (int m = 0; m < 16; ++m) {
            t.synthesisEven[k][m] =
                static_cast<float>(std::cos(2 * m * (2 * k + 1) * kPi / 64.0) * kOutputScale);
            t.synthesisOdd[k][m] =
                static_cast<float>(std::cos((2 * m + 1) * (2 * k + 1) * kPi / 64.0) * kOutputScale);
        }
    }
    for (int k = 0; k < 18; ++k)
        t.imdctPre[k] = static_cast<float>(0.5 / std::cos((2 * k + 1) * kPi / 72.0));
    for (int k = 0; k < 9; ++k) {
        t.imdctMid[k] = static_cast<float>(0.5 / std::cos((2 * k + 1) * kPi / 36.0));
        for (int m = 0; m < 9; ++m)
            t.cos9[k][m] = static_cast<float>(std::cos(m * (2 * k + 1) * kPi / 18.0));
    }
    for (int i = 0; i < 36; ++i) {
        double longWin = std::sin(kPi / 36.0 * (i + 0.5));
        t.window36[0][i] = static_cast<float>(longWin);
        // Start window (type 1): long rise, flat top, short fall, zeros.
        double start = i < 18   ? longWin
                       : i < 24 ? 1.0
                       : i < 30 ? std::sin(kPi / 12.0 * (i - 18 + 0.5))
                                : 0.0;
        t.window36[1][i] = static_cast<float>(start);
        // Type 2 has no 36-point window: the imdct12 entries below already include their 12-point
        // sine window.
        t.window36[2][i] = 0.0f;
        // Stop window (type 3): zeros, short rise, flat top, long fall.
        double stop = i < 6    ? 0.0
                      : i < 12 ? std::sin(kPi / 12.0 * (i - 6 + 0.5))
                      : i < 18 ? 1.0
                               : longWin;
        t.window36[3][i] = static_cast<float>(stop);
    }
    for (int k = 0; k < 6; ++k) {
        for (int i = 0; i < 12; ++i) {
            t.imdct12[k][i] =
                static_cast<float>(std::cos(kPi / 24.0 * (2 * i + 1 + 6) * (2 * k + 1)) *
                                   std::sin(kPi / 12.0 * (i + 0.5)));
        }
    }
    static constexpr double kAliasC[8] = {-0.6,   -0.535, -0.33,   -0.185,
                                          -0.095, -0.041, -0.0142, -0.0037};
    for (int i = 0; i < 8; ++i) {
        // Normalising makes cs² + ca² = 1, so each butterfly is a rotation; -0.6 gives about 0.857
        // and -0.514.
        double sq = std::sqrt(1.0 + kAliasC[i] * kAliasC[i]);
        t.aliasCs[i] = static_cast<float>(1.0 / sq);
        t.aliasCa[i] = static_cast<float>(kAliasC[i] / sq);
    }
    for (int p = 0; p < 7; ++p) {
        // Position 6 would take the tangent of 90 degrees, so the limits are stored directly.
        // Position 3 has ratio 1 and gives 0.5 on both sides.
        if (p == 6) {
            t.intensityLeft[p] = 1.0f;
            t.intensityRight[p] = 0.0f;
            continue;
        }
        double ratio = std::tan(p * kPi / 12.0);
        t.intensityLeft[p] = static_cast<float>(ratio / (1.0 + ratio));
        t.intensityRight[p] = static_cast<float>(1.0 / (1.0 + ratio));
    }
    for (int s = 0; s < 2; ++s) {
        double io = s == 0 ? std::pow(2.0, -0.25) : std::pow(2.0, -0.5);
        // The integer division pairs positions: 1 and 2 get io, 3 and 4 get io squared, 0 gets 1.
        for (int p = 0; p < 32; ++p)
            t.lsfIntensity[s][p] = static_cast<float>(std::pow(io, (p + 1) / 2));
    }
}

}  // namespace

const Mp3MathTables& mp3MathTables() {
    static Mp3MathTables tables;
    // Initialising a local static runs the fill exactly once, even when threads make the first
    // call together.
    static const bool filled = (fill(tables), true);
    (void)filled;
    return tables;
}

}  // namespace aircaster::mp3
