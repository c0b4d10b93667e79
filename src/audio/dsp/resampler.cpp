/*
 * Each output sample is the dot product of 63 buffered input frames and one row of a precomputed
 * filter table. The constructor approximates the rate ratio as step_ / phases_ and builds one row
 * per phase. read() advances phase_ by step_ per output frame, carries whole phases into
 * windowStart_, and calls refill() when the window start reaches fill_. The buffered frames share
 * one scale, shift_, which refill() chooses and scaleOutput() undoes. position() and seek()
 * convert between the two time scales with the same fraction.
 */
#include "audio/dsp/resampler.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <numbers>

namespace aircaster {

namespace {

constexpr double kPhaseTolerance = 0.001;
constexpr double kUpCutoff = 0.975;
constexpr double kUpBeta = 2.12;
constexpr double kDownBeta = 4.538;
constexpr double kNormalBandMargin = 0.046875;
constexpr double kWideBandMargin = 0.09375;
constexpr double kTapScale = 65536.0;
constexpr int32_t kDoublingLimit = 0x100000;
constexpr int kSplit = 32;  // taps of the first partial sum
constexpr int64_t kMaxBufferValue = 32767;

// Rounds towards minus infinity, unlike C++ division, so frames before the start map consistently:
// -5 by 3 gives -2, and floorMod gives 1.
int64_t floorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}
int64_t floorMod(int64_t a, int64_t b) {
    return a - floorDiv(a, b) * b;
}
int32_t clamp32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

double Resampler::besselI0(double z) {
    const double a = z * z;
    return 1 + a / 4 + a * a / 64 + a * a * a / 2304 + a * a * a * a / 147456 +
           a * a * a * a * a / 14745600 + a * a * a * a * a * a / 2123366400;
}

Resampler::Resampler(StreamRef source, int32_t outputRate, Band band)
    : StreamConverter(std::move(source)), nch_(channels()) {
    const int32_t inputRate = sampleRate();
    setFormat(outputRate, channels());
    // Read back so that the ratio below uses the rate the stream really carries.
    outputRate = sampleRate();
    const int32_t sourcePeak = this->source().peakBound();
    // Filtering can overshoot the input peak, so the bound is doubled, up to 0x200000; larger
    // bounds are kept as they are.
    setPeakBound(sourcePeak <= kDoublingLimit ? sourcePeak * 2 : sourcePeak);

    // The number of phases L whose step M / L comes closest to the rate ratio.
    const double r = static_cast<double>(inputRate) / outputRate;
    // Starting from r rejects candidates that round to a step of 0, whose error is r itself. For
    // 44100 to 48000 Hz the search stops at 37 phases with step 34, since 34 / 37 is within 0.001
    // of 0.91875.
    double best = r;
    for (int i = 1; i <= kMaxPhases; ++i) {
        const double err = std::fabs(r - std::floor(r * i + 0.5) / i);
        if (err < best) {
            phases_ = i;
            best = err;
            if (err < kPhaseTolerance) break;
        }
    }
    // The cap leaves room to add a step to phase_ in 32 bits. A step of 0 would never advance the
    // input and would divide by zero in toOutput().
    step_ = static_cast<int>(std::min(std::floor(r * phases_ + 0.5), double{INT32_MAX / 2}));
    if (step_ == 0) step_ = 1;

    if (outputRate > inputRate) {
        cutoff_ = kUpCutoff;
        beta_ = kUpBeta;
    } else {
        // The cutoff is a fraction of the input's Nyquist frequency. Halving the rate in the
        // normal band gives 0.5 - 0.046875 = 0.453125.
        cutoff_ = static_cast<double>(outputRate) / inputRate -
                  (band == Band::Wide ? kWideBandMargin : kNormalBandMargin);
        beta_ = kDownBeta;
    }

    coefficients_.resize(static_cast<size_t>(phases_) * kTaps);
    const double i0Beta = besselI0(beta_);
    for (int i = 0; i < phases_; ++i) {
        for (int j = 0; j < kTaps; ++j) {
            // Distance in input frames from tap j to the output instant, which lies i / phases_
            // past the centre frame. Its magnitude stays below 32, so the square root below has a
            // positive argument.
            const double x = (j - kHalfTaps) - static_cast<double>(i) / phases_;
            double tap;
            // Only row 0 at the centre tap gets here; the general formula would divide zero by
            // zero.
            if (x == 0) {
                tap = std::floor(cutoff_ * kTapScale + 0.5);
            } else {
                const double w = besselI0(beta_ * std::sqrt(1 - (x / 32) * (x / 32))) / i0Beta;
                const double arg = std::numbers::pi * cutoff_ * x;
                tap = std::round(cutoff_ * kTapScale * w * std::sin(arg) / arg);
            }
            coefficients_[static_cast<size_t>(i) * kTaps + j] = static_cast<int32_t>(tap);
        }
    }
    buffer_.assign(static_cast<size_t>(kBufferFrames + kTaps) * nch_, 0);
}

// Adds up to 8192 source frames behind the 63 kept from before. A window can span old and new
// frames, so both must end up with the same shift.
void Resampler::refill() {
    // Near the end of the buffer the kept frames move to the front, and windowStart_ moves with
    // them so it still names the same input frame.
    if (fill_ > kMoveThreshold) {
        std::memmove(frameAt(0), frameAt(fill_), sizeof(int32_t) * kTaps * nch_);
        windowStart_ -= fill_;
        fill_ = 0;
    }
    // The newest 63 frames were scaled down for the previous block: scale them back.
    const size_t keep = kTaps * nch_;
    int32_t* base = frameAt(fill_);
    if (shift_ != 0) {
        for (size_t i = 0; i < keep; ++i) base[i] = clamp32(int64_t{base[i]} << shift_);
    }
    const int32_t k = std::min(kBufferFrames - fill_, kRefillFrames);
    source_->read(frameAt(fill_ + kTaps), k);

    const size_t count = static_cast<size_t>(k + kTaps) * nch_;
    int64_t maxSample = 0;
    int64_t minSample = 0;
    for (size_t i = 0; i < count; ++i) {
        maxSample = std::max<int64_t>(maxSample, base[i]);
        minSample = std::min<int64_t>(minSample, base[i]);
    }
    const int64_t peak = std::max(maxSample, -minSample);
    // The smallest shift that brings the peak within 15 bits: a peak of 100000 gives 50000, then
    // 25000, so the shift is 2.
    shift_ = 0;
    while ((peak >> shift_) > kMaxBufferValue) ++shift_;
    if (shift_ > 0) {
        const int64_t half = (int64_t{1} << shift_) >> 1;
        for (size_t i = 0; i < count; ++i) {
            base[i] = static_cast<int32_t>((int64_t{base[i]} + half) >> shift_);
        }
    }
    fill_ += k;
}

void Resampler::read(int32_t* samples, int32_t frames) {
    if (frames <= 0) return;
    frames = std::min(frames, kMaxReadFrames);
    if (!ok()) {
        std::memset(samples, 0, sizeof(int32_t) * static_cast<size_t>(frames) * nch_);
        return;
    }
    for (int32_t f = 0; f < frames; ++f) {
        // The carry from the previous frame is taken here, so input is fetched only when another
        // output frame is wanted. With 37 phases and step 34 the phase runs 0, 34, then 68, which
        // becomes one input frame and phase 31.
        windowStart_ += phase_ / phases_;
        phase_ %= phases_;
        while (windowStart_ >= fill_) refill();
        const int32_t* h = coefficients_.data() + static_cast<size_t>(phase_) * kTaps;
        const int32_t* x = frameAt(windowStart_);
        int32_t* out = samples + static_cast<size_t>(f) * nch_;
        if (nch_ == 1) {
            int64_t s1 = 0, s2 = 0;
            for (int k = 0; k < kSplit; ++k) s1 += x[k] * h[k];
            for (int k = kSplit; k < kTaps; ++k) s2 += x[k] * h[k];
            out[0] = scaleOutput((s1 >> 1) + (s2 >> 1));
        } else if (nch_ == 2) {
            int64_t s1l = 0, s1r = 0, s2l = 0, s2r = 0;
            for (int k = 0; k < kSplit; ++k) {
                s1l += x[2 * k] * h[k];
                s1r += x[2 * k + 1] * h[k];
            }
            for (int k = kSplit; k < kTaps; ++k) {
                s2l += x[2 * k] * h[k];
                s2r += x[2 * k + 1] * h[k];
            }
            out[0] = scaleOutput((s1l >> 1) + (s2l >> 1));
            out[1] = scaleOutput((s1r >> 1) + (s2r >> 1));
        } else {
            for (size_t c = 0; c < nch_; ++c) {
                int64_t s1 = 0;
                int64_t s2 = 0;
                for (int k = 0; k < kSplit; ++k) s1 += x[k * nch_ + c] * h[k];
                for (int k = kSplit; k < kTaps; ++k) s2 += x[k * nch_ + c] * h[k];
                out[c] = scaleOutput((s1 >> 1) + (s2 >> 1));
            }
        }
        phase_ += step_;
    }
}

// Each tap product fits in 32 bits (samples of at most 15 bits and a sign, rounded, times
// taps below 65536); the two partial sums are kept in 64 bits so that a sum of unusually
// large products cannot wrap around.
int32_t Resampler::scaleOutput(int64_t sum) const {
    // Taps carry 16 fraction bits and halving the sums removed one, leaving 15 to drop, less the
    // block shift: with shift_ 3 the sum moves right by 12. Shifts above 15 need a multiplication
    // instead.
    if (shift_ <= 15) {
        const int outShift = 15 - shift_;
        return clamp32((sum + ((int64_t{1} << outShift) >> 1)) >> outShift);
    }
    return clamp32(sum * (int64_t{1} << (shift_ - 15)));
}

int64_t Resampler::toOutput(int64_t inputFrames, int64_t phase) const {
    return floorDiv(inputFrames * phases_ + phase, step_);
}

// Buffered input ends at fill_ + 63 and the window centre is at windowStart_ + 31, so the centre
// trails the source by the difference, which is where the 32 comes from.
int32_t Resampler::position() {
    // The input frame under the filter centre, plus the pending fraction of the phase.
    const int64_t a = int64_t{source_->position()} + windowStart_ - fill_ - (kHalfTaps + 1);
    return clamp32(toOutput(a, phase_));
}

int32_t Resampler::length() {
    return clamp32(toOutput(source_->length(), 0));
}

// Splitting the frame by phases_ gives the input frame and phase exactly. With 37 phases and step
// 34, frame 100 is 2 * 37 + 26, hence input frame 68 + 23 = 91 and phase 33; the source starts 31
// frames earlier, at 60.
void Resampler::seek(int32_t frame) {
    const int64_t p0 = floorMod(frame, phases_);
    const int64_t p1 = floorDiv(frame, phases_);
    const int64_t start = (p0 * step_) / phases_ + p1 * step_ - kHalfTaps;
    source_->seek(clamp32(start));
    fill_ = 0;
    windowStart_ = kHalfTaps + 1;
    phase_ = static_cast<int32_t>((p0 * step_) % phases_);
    // These frames lie before the first window, but the next refill() includes them in its peak
    // scan, so old samples here could raise the shift.
    std::fill(buffer_.begin(), buffer_.begin() + static_cast<ptrdiff_t>((kHalfTaps + 1) * nch_), 0);
    source_->read(frameAt(kHalfTaps + 1), kHalfTaps);
    shift_ = 0;
}

}  // namespace aircaster
