#pragma once
// Two channels to one (the left channel is kept) and one channel to two (the sample goes to
// both). For any other pair the source passes through unchanged.
#include <vector>

#include "audio/dsp/stream_converter.h"

namespace aircaster {

class ChannelConverter : public StreamConverter {
public:
    ChannelConverter(StreamRef source, uint8_t channels);

    // Whether a converter exists from `from` channels to `to`.
    static bool converts(uint8_t from, uint8_t to);

    void read(int32_t* samples, int32_t frames) override;

private:
    uint8_t sourceChannels_;
    std::vector<int32_t> work_;
};

}  // namespace aircaster
