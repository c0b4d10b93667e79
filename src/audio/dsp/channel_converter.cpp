/*
 * Turns stereo into mono or mono into stereo as a stream is read. The constructor sizes work_ only
 * for a pair that converts() accepts, so an empty work_ tells read() to pass the caller's buffer
 * straight to the source. A failed stream gives zeros instead.
 */
#include "audio/dsp/channel_converter.h"

#include <algorithm>
#include <cstring>

namespace aircaster {

bool ChannelConverter::converts(uint8_t from, uint8_t to) {
    return (from == 2 && to == 1) || (from == 1 && to == 2);
}

ChannelConverter::ChannelConverter(StreamRef source, uint8_t channels)
    : StreamConverter(std::move(source)), sourceChannels_(this->source().channels()) {
    if (converts(sourceChannels_, channels)) {
        setFormat(sampleRate(), channels);
        work_.resize(static_cast<size_t>(kMaxReadFrames) * sourceChannels_);
    }
}

void ChannelConverter::read(int32_t* samples, int32_t frames) {
    if (frames <= 0) return;
    // work_ holds kMaxReadFrames frames, so a larger request has to be cut to fit.
    frames = std::min(frames, kMaxReadFrames);
    const auto n = static_cast<size_t>(frames);
    if (!ok()) {
        std::memset(samples, 0, sizeof(int32_t) * n * channels());
        return;
    }
    if (work_.empty()) {  // nothing to convert
        source_->read(samples, frames);
        return;
    }
    source_->read(work_.data(), frames);
    if (sourceChannels_ == 2) {
        for (size_t i = 0; i < n; ++i) samples[i] = work_[2 * i];
    } else {
        for (size_t i = 0; i < n; ++i) samples[2 * i] = samples[2 * i + 1] = work_[i];
    }
}

}  // namespace aircaster
