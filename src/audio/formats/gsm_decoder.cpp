/*
 * Turns packed speech frames into samples in two synthesis stages and an output filter. The
 * unpacked pulses of each sub-frame are scaled and added to a delayed copy of the earlier
 * residual, and the resulting 160 values then drive a lattice filter whose coefficients glide from
 * the previous frame's to this one's. The residual history, the last lag, the filter memory and
 * the last output carry over between calls, so frames must be decoded in file order, with a reset
 * before a jump.
 */
#include "audio/formats/gsm_decoder.h"

#include <algorithm>

namespace aircaster {

namespace {

constexpr int16_t kMin16 = -32768;
constexpr int16_t kMax16 = 32767;

// The fixed-point operations of the standard: saturating add/subtract and the rounded
// Q15 product.
int16_t sat(int32_t v) {
    return static_cast<int16_t>(std::clamp<int32_t>(v, kMin16, kMax16));
}
int16_t add(int16_t a, int16_t b) {
    return sat(int32_t{a} + b);
}
int16_t sub(int16_t a, int16_t b) {
    return sat(int32_t{a} - b);
}
int16_t multR(int16_t a, int16_t b) {
    // The rounded product would be 32768 here, one more than 16 bits can hold.
    if (a == kMin16 && b == kMin16) return kMax16;
    return static_cast<int16_t>((int32_t{a} * b + 16384) >> 15);
}
int16_t absSat(int16_t a) {
    // Negating -32768 does not fit in 16 bits, so it becomes 32767.
    return a == kMin16 ? kMax16 : static_cast<int16_t>(a < 0 ? -a : a);
}

// Decoding of the log-area ratios.
constexpr std::array<int16_t, 8> kMic = {-32, -32, -16, -16, -8, -8, -4, -4};
constexpr std::array<int16_t, 8> kB = {0, 0, 2048, -2560, 94, -1792, -341, -1144};
constexpr std::array<int16_t, 8> kInvA = {13107, 13107, 13107, 13107, 19223, 17476, 31454, 29708};
constexpr std::array<int, 8> kLarBits = {6, 6, 5, 5, 4, 4, 3, 3};
// Quantized long-term gains.
constexpr std::array<int16_t, 4> kQlb = {3277, 11469, 21299, 32767};
// Normalized inverse mantissas of the RPE block maximum.
constexpr std::array<int16_t, 8> kFac = {18431, 20479, 22527, 24575, 26623, 28671, 30719, 32767};
constexpr int kPulses = 13;
constexpr int kMinLag = 40;
constexpr int kMaxLag = 120;
constexpr int64_t kDeemphasis = 880;  // /1024
constexpr int kOutputScale = 32;

// There is no end check: the caller must not take more bits than the buffer holds. A frame takes 4
// + 36 + 4 * 56 = 264 bits, exactly 33 bytes.
class BitReader {
public:
    explicit BitReader(const uint8_t* bytes) : bytes_(bytes) {}
    int16_t take(int bits) {
        int v = 0;
        for (int i = 0; i < bits; ++i, ++pos_) {
            v = (v << 1) | ((bytes_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1);
        }
        return static_cast<int16_t>(v);
    }

private:
    const uint8_t* bytes_;
    size_t pos_ = 0;
};

// Reflection coefficients from interpolated log-area ratios.
void larToRp(std::array<int16_t, 8>& lar) {
    for (int16_t& x : lar) {
        int16_t t = absSat(x);
        if (t < 11059) {
            t = static_cast<int16_t>(t << 1);
        } else if (t < 20070) {
            t = add(t, 11059);
        } else {
            t = add(static_cast<int16_t>(t >> 2), 26112);
        }
        x = x < 0 ? static_cast<int16_t>(-t) : t;
    }
}

}  // namespace

GsmFrame GsmFrame::unpack(const uint8_t* bytes) {
    GsmFrame f;
    BitReader bits(bytes);
    bits.take(4);  // signature
    for (size_t i = 0; i < 8; ++i) f.larc[i] = bits.take(kLarBits[i]);
    for (SubFrame& s : f.sub) {
        s.nc = bits.take(7);
        s.bc = bits.take(2);
        s.mc = bits.take(2);
        s.xmaxc = bits.take(6);
        for (int16_t& x : s.xmc) x = bits.take(3);
    }
    return f;
}

void GsmDecoder::reset() {
    drp_.fill(0);
    nrp_ = kMinLag;
    larppPrev_.fill(0);
    v_.fill(0);
    previousOut_ = 0;
}

void GsmDecoder::longTermSynthesis(const GsmFrame::SubFrame& s, int16_t* wt) {
    // Inverse APCM quantization of the 13 pulses.
    int exp = 0;
    int mant;
    // Splits the block maximum into an exponent and a mantissa index 0..7. For 16, exp = 1 and
    // mant = 8 - 8 = 0; for 5, one doubling gives 11 and exp = -1, so the index is 3.
    if (s.xmaxc > 15) exp = (s.xmaxc >> 3) - 1;
    mant = s.xmaxc - (exp << 3);
    // Zero gets the values that the doubling loop would also reach: 1, 3, 7, 15 in four steps.
    if (mant == 0) {
        exp = -4;
        mant = 7;
    } else {
        while (mant <= 7) {
            mant = (mant << 1) | 1;
            --exp;
        }
        mant -= 8;
    }
    const int16_t fac = kFac[static_cast<size_t>(mant)];
    const int shift = 6 - exp;  // 0..10
    // Half of the divisor 2^shift, for rounding. A shift of 0 has no half, and 1 << -1 would be
    // undefined.
    const auto round = static_cast<int16_t>(shift >= 1 ? 1 << (shift - 1) : 0);
    std::array<int16_t, kSubFrame> erp{};
    for (int i = 0; i < kPulses; ++i) {
        auto t = static_cast<int16_t>(((s.xmc[static_cast<size_t>(i)] << 1) - 7) << 12);
        t = add(multR(fac, t), round);
        // The pulses lie three samples apart from the grid offset mc; the last index is at most 3
        // + 3 * 12 = 39. The other positions stay 0.
        erp[static_cast<size_t>(s.mc + 3 * i)] = static_cast<int16_t>(t >> shift);
    }

    // Long-term prediction from the reconstructed residual of the earlier sub-frames.
    int lag = s.nc;
    // The 7-bit field can hold 0..127, and a lag outside 40..120 repeats the last good one. The
    // range keeps drp[k - lag] inside the history: at least 40 never reaches the current
    // sub-frame, at most 120 never goes before the array.
    if (lag < kMinLag || lag > kMaxLag) lag = nrp_;
    nrp_ = static_cast<int16_t>(lag);
    const int16_t brp = kQlb[static_cast<size_t>(s.bc)];
    int16_t* drp = drp_.data() + kHistory;
    for (int k = 0; k < kSubFrame; ++k) {
        drp[k] = add(erp[static_cast<size_t>(k)], multR(brp, drp[k - lag]));
        wt[k] = drp[k];
    }
    // Moves the newest 120 values to the front as the history of the next sub-frame. The ranges
    // overlap, but a forward copy to a lower address reads each value before it is overwritten.
    std::copy(drp_.begin() + kSubFrame, drp_.end(), drp_.begin());
}

void GsmDecoder::shortTermSynthesis(const std::array<int16_t, 8>& larc, const int16_t* wt,
                                    int16_t* sr) {
    std::array<int16_t, 8> larpp{};
    for (size_t i = 0; i < 8; ++i) {
        // Code 63 of the first ratio gives (63 - 32) * 1024 = 31744, then 12697 after the product
        // and 25394 after the doubling.
        int16_t t1 = static_cast<int16_t>(add(larc[i], kMic[i]) * 1024);
        t1 = sub(t1, static_cast<int16_t>(kB[i] * 2));
        t1 = multR(kInvA[i], t1);
        larpp[i] = add(t1, t1);
    }
    // Four segments with coefficients interpolated between the previous frame's and this
    // frame's log-area ratios.
    struct Segment {
        int start;
        int end;
    };
    constexpr std::array<Segment, 4> kSegments = {{{0, 13}, {13, 27}, {27, 40}, {40, 160}}};
    for (size_t seg = 0; seg < kSegments.size(); ++seg) {
        std::array<int16_t, 8> rp{};
        for (size_t i = 0; i < 8; ++i) {
            const int16_t a = larppPrev_[i];
            const int16_t b = larpp[i];
            // The weights of the old and new ratios are 3/4 and 1/4, then 1/2 each, then 1/4 and
            // 3/4, then the new ones alone. Shifting before adding keeps the sums in range.
            switch (seg) {
                case 0:
                    rp[i] = add(add(static_cast<int16_t>(a >> 2), static_cast<int16_t>(b >> 2)),
                                static_cast<int16_t>(a >> 1));
                    break;
                case 1:
                    rp[i] = add(static_cast<int16_t>(a >> 1), static_cast<int16_t>(b >> 1));
                    break;
                case 2:
                    rp[i] = add(add(static_cast<int16_t>(a >> 2), static_cast<int16_t>(b >> 2)),
                                static_cast<int16_t>(b >> 1));
                    break;
                default:
                    rp[i] = b;
                    break;
            }
        }
        larToRp(rp);
        for (int k = kSegments[seg].start; k < kSegments[seg].end; ++k) {
            int16_t sri = wt[k];
            // Must run downwards: step m writes v_[m + 1], which step m + 1 has already read.
            // Running upwards would feed new values into the delay line.
            for (int m = 7; m >= 0; --m) {
                const auto mi = static_cast<size_t>(m);
                sri = sub(sri, multR(rp[mi], v_[mi]));
                v_[mi + 1] = add(v_[mi], multR(rp[mi], sri));
            }
            v_[0] = sri;
            sr[k] = sri;
        }
    }
    // Replaced only after all four segments, since the first three still need the previous frame's
    // ratios.
    larppPrev_ = larpp;
}

void GsmDecoder::synthesize(const GsmFrame& frame, std::array<int16_t, kGsmFrameSamples>& sr) {
    std::array<int16_t, kGsmFrameSamples> wt{};
    // In order, as each sub-frame predicts from the residual left by the one before it.
    for (size_t j = 0; j < 4; ++j) longTermSynthesis(frame.sub[j], wt.data() + j * kSubFrame);
    shortTermSynthesis(frame.larc, wt.data(), sr.data());
}

void GsmDecoder::decode(const uint8_t* bytes, int32_t* out) {
    std::array<int16_t, kGsmFrameSamples> sr{};
    synthesize(GsmFrame::unpack(bytes), sr);
    // De-emphasis with 880/1024 and the factor 32 put the output on the sample format's
    // scale; the sum is taken in 64 bits since the filter's gain reaches about 7.
    int64_t prev = previousOut_;
    for (int k = 0; k < kGsmFrameSamples; ++k) {
        prev =
            int64_t{sr[static_cast<size_t>(k)]} * kOutputScale + ((prev * kDeemphasis + 512) >> 10);
        out[k] = static_cast<int32_t>(prev);
    }
    previousOut_ = static_cast<int32_t>(prev);
}

}  // namespace aircaster
