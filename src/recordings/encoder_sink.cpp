#include "recordings/encoder_sink.h"

#include <algorithm>
#include <bit>

namespace aircaster {

EncoderSink::EncoderSink(int32_t sampleRate, uint8_t channels, const std::string& command)
    : AudioSink(sampleRate, channels) {
    if (command.empty() || !startWithInput(encoder_, command)) {
        setErrorFlags(errorFlags() | kSinkUnusable);
        return;
    }
    pcm_.resize(static_cast<size_t>(kMaxReadFrames) * this->channels());
}

EncoderSink::~EncoderSink() {
    closeChild(encoder_);
}

void EncoderSink::write(const int32_t* samples, int32_t frames) {
    if (frames <= 0) return;
    countFrames(frames);
    if (!encoder_.input.valid() || broken_) return;
    frames = std::min(frames, kMaxReadFrames);
    const size_t count = static_cast<size_t>(frames) * channels();
    toPcm16(samples, pcm_.data(), count);
    static_assert(std::endian::native == std::endian::little, "the encoder reads little-endian");
    // A failed write means the encoder has exited; the pump goes on to the end regardless.
    broken_ = !writeToChild(encoder_.input.get(), reinterpret_cast<const uint8_t*>(pcm_.data()),
                            count * sizeof(int16_t));
}

bool EncoderSink::finish() {
    if (!usable()) return false;
    const ChildEnd end = closeChild(encoder_);
    return !broken_ && end != ChildEnd::Failed;
}

EncoderSinkRef makeEncoderSink(const std::string& outputPath, const EncoderSettings& settings,
                               int32_t rate, uint8_t channels) {
    uint8_t fedChannels = 1;
    int32_t fedRate = rate;
    std::string command;
    if (!buildEncoderCommand(settings, channels, fedChannels, rate, fedRate, outputPath, command)) {
        command.clear();
    }
    return EncoderSinkRef(new EncoderSink(fedRate, fedChannels, command));
}

}  // namespace aircaster
