#pragma once
// A polyphase resampler with a Kaiser-windowed sinc filter of 63 taps, in fixed point. The
// samples in its buffer are kept in block floating point (at most 15 bits plus sign) so that
// every tap product fits in 32 bits.
#include <vector>

#include "audio/dsp/stream_converter.h"

namespace aircaster {

class Resampler : public StreamConverter {
public:
    static constexpr int kTaps = 63;
    static constexpr int kHalfTaps = 31;
    static constexpr int kMaxPhases = 255;
    static constexpr int32_t kBufferFrames = 32768;
    static constexpr int32_t kMoveThreshold = 32511;
    static constexpr int32_t kRefillFrames = 8192;

    enum class Band { Normal, Wide };

    Resampler(StreamRef source, int32_t outputRate, Band band);

    void read(int32_t* samples, int32_t frames) override;
    int32_t position() override;
    int32_t length() override;
    void seek(int32_t frame) override;

    int phases() const { return phases_; }
    int step() const { return step_; }
    double cutoff() const { return cutoff_; }
    double beta() const { return beta_; }
    const std::vector<int32_t>& coefficients() const { return coefficients_; }

    // The modified Bessel function I0 by the first seven terms of its power series.
    static double besselI0(double z);

private:
    void refill();
    int32_t* frameAt(int32_t frame) { return buffer_.data() + static_cast<size_t>(frame) * nch_; }
    // Input frames converted to output frames, rounding down.
    int64_t toOutput(int64_t inputFrames, int64_t phase) const;
    // The output sample from the halved partial sums, with the block shift undone.
    int32_t scaleOutput(int64_t sum) const;

    int phases_ = 1;  // L
    int step_ = 1;    // M
    double cutoff_ = 0;
    double beta_ = 0;
    size_t nch_;
    std::vector<int32_t> coefficients_;  // L x 63, phase-major
    std::vector<int32_t> buffer_;        // (32768 + 63) frames
    int32_t windowStart_ = kHalfTaps + 1;
    int32_t phase_ = 0;
    int32_t fill_ = 0;
    int shift_ = 0;
};

}  // namespace aircaster
