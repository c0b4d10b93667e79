#pragma once
// Turns decoded frames of any sample format, rate and channel layout into interleaved
// 16-bit PCM at one fixed rate and channel count. A decoder may change its output format
// in the middle of a stream; the conversion is then rebuilt for the new one.
#include <cstdint>
#include <vector>

#include "audio/formats/av_handles.h"

namespace aircaster {

class FrameResampler {
public:
    FrameResampler(int32_t rate, int channels);
    ~FrameResampler();
    FrameResampler(const FrameResampler&) = delete;
    FrameResampler& operator=(const FrameResampler&) = delete;

    // Appends the frame's samples, converted; false when no conversion can be built for it.
    bool convert(const AVFrame& frame, std::vector<int16_t>& out);
    // Appends what the conversion still holds back (a resampler's delay).
    void drain(std::vector<int16_t>& out);
    // Forgets the conversion and whatever it held back.
    void reset();

    int32_t rate() const { return rate_; }
    int channels() const { return channels_; }

private:
    bool rebuild(const AVFrame& frame);
    // Runs the conversion on `frames` input frames (none: drains) and appends the result.
    void run(const uint8_t* const* input, int frames, std::vector<int16_t>& out);

    int32_t rate_;
    int channels_;
    av::Resampler swr_;
    // The input the conversion was built for.
    int format_ = -1;
    int inRate_ = 0;
    AVChannelLayout inLayout_{};
};

}  // namespace aircaster
