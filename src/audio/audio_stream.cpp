/*
 * Implements the base part of a stream: the format checks that construction and later format
 * changes share, and a seek that does nothing.
 */
#include "audio/audio_stream.h"

namespace aircaster {

namespace {

constexpr int32_t kDefaultRate = 44100;

}  // namespace

AudioStream::AudioStream(int32_t sampleRate, uint8_t channels, int32_t peakBound)
    : sampleRate_(sampleRate), peakBound_(peakBound), channels_(channels) {
    setFormat(sampleRate, channels);
}

// Only ever sets an error: a valid format given later leaves an earlier Corrupt in place.
void AudioStream::setFormat(int32_t sampleRate, uint8_t channels) {
    sampleRate_ = sampleRate;
    channels_ = channels;
    if (sampleRate_ <= 0) {
        sampleRate_ = kDefaultRate;
        errorCode_ = StreamError::Corrupt;
    }
    if (channels_ == 0) {
        channels_ = 1;
        errorCode_ = StreamError::Corrupt;
    }
}

void AudioStream::seek(int32_t) {}

}  // namespace aircaster
