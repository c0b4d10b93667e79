#include "audio/audio_stream.h"

#include <cstring>

namespace aircaster {

namespace {

constexpr int32_t kDefaultRate = 44100;
constexpr int32_t kErrorStreamRate = 11025;
constexpr int32_t kErrorStreamPeak = 0x200000;
constexpr int32_t kNullSinkRate = 44100;
// The conversion loops work in steps of this many samples, with a tail loop.
constexpr size_t kStep = 8;

template <class Convert>
void convertAll(size_t count, Convert convert) {
    size_t i = 0;
    for (; i + kStep <= count; i += kStep) {
        for (size_t k = 0; k < kStep; ++k) convert(i + k);
    }
    for (; i < count; ++i) convert(i);
}

}  // namespace

void toPcm16(const int32_t* samples, int16_t* out, size_t count) {
    convertAll(count, [&](size_t i) { out[i] = toPcm16Sample(samples[i]); });
}

void decodePcm16Le(const uint8_t* bytes, int32_t* samples, size_t count) {
    convertAll(count, [&](size_t i) {
        auto v = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        samples[i] = fromPcm16(v);
    });
}

void decodePcm16Be(const uint8_t* bytes, int32_t* samples, size_t count) {
    convertAll(count, [&](size_t i) {
        auto v = static_cast<int16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
        samples[i] = fromPcm16(v);
    });
}

void decodePcm8Unsigned(const uint8_t* bytes, int32_t* samples, size_t count) {
    convertAll(count, [&](size_t i) { samples[i] = fromPcm8Unsigned(bytes[i]); });
}

void decodePcm8Signed(const uint8_t* bytes, int32_t* samples, size_t count) {
    convertAll(count,
               [&](size_t i) { samples[i] = fromPcm8Signed(static_cast<int8_t>(bytes[i])); });
}

int16_t muLawToLinear(uint8_t code) {
    constexpr int kBias = 0x84;
    unsigned u = ~code & 0xFFu;
    int segment = (u >> 4) & 7;
    int mantissa = u & 0x0F;
    int magnitude = (((mantissa << 3) + kBias) << segment) - kBias;
    // In the stored byte bit 7 set means positive (it is clear after the inversion).
    return static_cast<int16_t>((u & 0x80) ? -magnitude : magnitude);
}

int16_t aLawToLinear(uint8_t code) {
    unsigned a = code ^ 0x55u;
    int segment = (a >> 4) & 7;
    int mantissa = a & 0x0F;
    int magnitude = (mantissa << 4) + 8;
    if (segment != 0) magnitude = (magnitude + 0x100) << (segment - 1);
    return static_cast<int16_t>((a & 0x80) ? magnitude : -magnitude);
}

void decodeMuLaw(const uint8_t* bytes, int32_t* samples, size_t count) {
    convertAll(count, [&](size_t i) { samples[i] = fromPcm16(muLawToLinear(bytes[i])); });
}

void decodeALaw(const uint8_t* bytes, int32_t* samples, size_t count) {
    convertAll(count, [&](size_t i) { samples[i] = fromPcm16(aLawToLinear(bytes[i])); });
}

AudioStream::AudioStream(int32_t sampleRate, uint8_t channels, int32_t peakBound)
    : sampleRate_(sampleRate), peakBound_(peakBound), channels_(channels) {
    setFormat(sampleRate, channels);
}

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

AudioSink::AudioSink(int32_t sampleRate, uint8_t channels)
    : sampleRate_(sampleRate), channels_(channels) {
    if (channels_ == 0) {
        channels_ = 1;
        errorFlags_ |= kSinkUnusable;
    }
}

ErrorStream::ErrorStream(StreamError code) : AudioStream(kErrorStreamRate, 1, kErrorStreamPeak) {
    setError(code);
}

void ErrorStream::read(int32_t* samples, int32_t frames) {
    if (frames > 0) std::memset(samples, 0, sizeof(int32_t) * static_cast<size_t>(frames));
}

StreamRef makeErrorStream(StreamError code) {
    return StreamRef(new ErrorStream(code));
}

NullSink::NullSink() : AudioSink(kNullSinkRate, 1) {
    setErrorFlags(kSinkUnusable);
}

void NullSink::write(const int32_t*, int32_t frames) {
    countFrames(frames);
}

}  // namespace aircaster
