#pragma once
// Sources of more than two channels mixed down to stereo before they reach a one- or
// two-channel encoder, with the ITU-R BS.775 coefficients: the centre and the surround
// channels go to both sides at -3 dB, the low-frequency channel is left out. The channels
// are taken in the WAV speaker order (front left, front right, front centre, low frequency,
// back left, back right, front left and right of centre, back centre, side left, side
// right); channels beyond these go to both sides at -6 dB. The mix can exceed full scale,
// so its peak bound grows accordingly and a limiter after it keeps the peaks in range.
#include <array>
#include <vector>

#include "audio/dsp/stream_converter.h"

namespace aircaster {

class StereoDownmix : public StreamConverter {
public:
    // Gains are Q14: 16384 is 1.0.
    static constexpr int kGainBits = 14;

    explicit StereoDownmix(StreamRef source);

    // Whether `channels` need a downmix (more than two).
    static bool needed(uint8_t channels) { return channels > 2; }

    void read(int32_t* samples, int32_t frames) override;

    // The left and right gain of source channel `index`.
    static std::array<int32_t, 2> gains(size_t index);

private:
    uint8_t sourceChannels_;
    std::vector<std::array<int32_t, 2>> gains_;
    std::vector<int32_t> work_;
};

}  // namespace aircaster
