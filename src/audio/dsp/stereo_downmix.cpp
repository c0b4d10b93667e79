/*
 * Weights each source channel with a left and a right gain and sums the results into two output
 * channels. The constructor fixes the gains, the output format, the peak bound and the scratch
 * buffer. read() pulls source frames into that buffer and mixes from there. For one or two
 * channels the constructor stops early, and the empty buffer tells read() to pass samples straight
 * through.
 */
#include "audio/dsp/stereo_downmix.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace aircaster {

namespace {

constexpr int32_t kUnit = 1 << StereoDownmix::kGainBits;
constexpr int32_t kMinus3dB = 11585;  // 0.7071 in Q14
constexpr int32_t kMinus6dB = kUnit / 2;

// Left and right gains in the WAV speaker order.
constexpr std::array<std::array<int32_t, 2>, 11> kSpeakerGains = {{
    {kUnit, 0},              // front left
    {0, kUnit},              // front right
    {kMinus3dB, kMinus3dB},  // front centre
    {0, 0},                  // low frequency
    {kMinus3dB, 0},          // back left
    {0, kMinus3dB},          // back right
    {kMinus3dB, 0},          // front left of centre
    {0, kMinus3dB},          // front right of centre
    {kMinus6dB, kMinus6dB},  // back centre
    {kMinus3dB, 0},          // side left
    {0, kMinus3dB},          // side right
}};

}  // namespace

// The table ends at index 10; higher channels take the fallback, so there is no upper limit on the
// index.
std::array<int32_t, 2> StereoDownmix::gains(size_t index) {
    return index < kSpeakerGains.size() ? kSpeakerGains[index]
                                        : std::array<int32_t, 2>{kMinus6dB, kMinus6dB};
}

StereoDownmix::StereoDownmix(StreamRef source)
    : StreamConverter(std::move(source)), sourceChannels_(this->source().channels()) {
    if (!needed(sourceChannels_)) return;
    int64_t left = 0;
    int64_t right = 0;
    for (size_t c = 0; c < sourceChannels_; ++c) {
        gains_.push_back(gains(c));
        left += gains_.back()[0];
        right += gains_.back()[1];
    }
    const int64_t widest = std::max(left, right);
    // Worst case of all channels peaking together on the louder side. Six channels sum to 39554
    // per side, so a source bound of 32768 becomes 79108.
    const int64_t bound = (int64_t{this->source().peakBound()} * widest) >> kGainBits;
    setFormat(sampleRate(), 2);
    setPeakBound(static_cast<int32_t>(std::min<int64_t>(bound, INT32_MAX)));
    work_.resize(static_cast<size_t>(kMaxReadFrames) * sourceChannels_);
}

void StereoDownmix::read(int32_t* samples, int32_t frames) {
    if (frames <= 0) return;
    // work_ holds exactly kMaxReadFrames source frames, so this limit also keeps the read below
    // inside it.
    frames = std::min(frames, kMaxReadFrames);
    const auto n = static_cast<size_t>(frames);
    if (!ok()) {
        std::memset(samples, 0, sizeof(int32_t) * n * channels());
        return;
    }
    if (work_.empty()) {
        source_->read(samples, frames);
        return;
    }
    source_->read(work_.data(), frames);
    const size_t nch = sourceChannels_;
    for (size_t i = 0; i < n; ++i) {
        const int32_t* in = &work_[i * nch];
        int64_t left = 0;
        int64_t right = 0;
        for (size_t c = 0; c < nch; ++c) {
            left += int64_t{in[c]} * gains_[c][0];
            right += int64_t{in[c]} * gains_[c][1];
        }
        // The sum stays in 64 bits until its 14 fraction bits are dropped, and clamping then
        // saturates a loud mix instead of wrapping it.
        samples[2 * i] =
            static_cast<int32_t>(std::clamp<int64_t>(left >> kGainBits, INT32_MIN, INT32_MAX));
        samples[2 * i + 1] =
            static_cast<int32_t>(std::clamp<int64_t>(right >> kGainBits, INT32_MIN, INT32_MAX));
    }
}

}  // namespace aircaster
