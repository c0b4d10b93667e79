/*
 * Constructs the common part of a sink, so that channels() is never zero.
 */
#include "audio/audio_sink.h"

namespace aircaster {

AudioSink::AudioSink(int32_t sampleRate, uint8_t channels)
    : sampleRate_(sampleRate), channels_(channels) {
    if (channels_ == 0) {
        channels_ = 1;
        errorFlags_ |= kSinkUnusable;
    }
}

}  // namespace aircaster
