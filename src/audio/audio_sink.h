#pragma once
// The interface every consumer of decoded audio is written through: an AudioSink is a push
// consumer of PCM in the sample format of sample_format.h (encoder feeds), held through
// SinkRef (stream_ref.h) and used by one thread at a time.
#include <atomic>
#include <cstdint>

#include "audio/sample_format.h"
#include "audio/stream_ref.h"

namespace aircaster {

class AudioSink {
public:
    // Error flag bit 0: the sink is unusable.
    static constexpr uint8_t kSinkUnusable = 1;

    // A channel count of 0 becomes 1 with kSinkUnusable set.
    AudioSink(int32_t sampleRate, uint8_t channels);
    virtual ~AudioSink() = default;
    AudioSink(const AudioSink&) = delete;
    AudioSink& operator=(const AudioSink&) = delete;

    // Takes frames * channels() samples. Implementations add `frames` to framesWritten
    // through countFrames().
    virtual void write(const int32_t* samples, int32_t frames) = 0;
    // Does nothing in every sink of the program.
    virtual void flush() {}

    int32_t framesWritten() const { return framesWritten_; }
    int32_t sampleRate() const { return sampleRate_; }
    uint8_t channels() const { return channels_; }
    uint8_t errorFlags() const { return errorFlags_; }
    bool usable() const { return (errorFlags_ & kSinkUnusable) == 0; }

    // Atomic, as for AudioStream.
    void addRef() { refCount_.fetch_add(1, std::memory_order_relaxed); }
    bool dropRef() { return refCount_.fetch_sub(1, std::memory_order_acq_rel) <= 1; }
    int16_t refCount() const { return refCount_.load(std::memory_order_relaxed); }

protected:
    void countFrames(int32_t frames) { framesWritten_ += frames; }
    void setErrorFlags(uint8_t flags) { errorFlags_ = flags; }

private:
    int32_t framesWritten_ = 0;
    int32_t sampleRate_;
    uint8_t channels_;
    uint8_t errorFlags_ = 0;
    std::atomic<int16_t> refCount_{0};
};

}  // namespace aircaster
