#pragma once
// The interface every piece of decoded audio is read through: an AudioStream is a pull
// source of PCM (readers, decoders and converters) in the sample format of sample_format.h,
// held through StreamRef (stream_ref.h) and used by one thread at a time.
#include <atomic>
#include <cstdint>

#include "audio/sample_format.h"
#include "audio/stream_ref.h"

namespace aircaster {

// The error code a stream carries (one byte).
enum class StreamError : uint8_t {
    Ok = 0,
    Empty = 1,         // nothing to read: placeholder, unknown raw codec, unusable sink
    SourceFailed = 2,  // a converter whose source carries an error
    Corrupt = 3,       // not a valid file of its format, or a header value out of range
    CannotOpen = 4,    // the file could not be opened
    CodecMissing = 5,  // the encoding cannot be decoded
};

class AudioStream {
public:
    // A sample rate <= 0 becomes 44100 and a channel count of 0 becomes 1, both with
    // StreamError::Corrupt.
    AudioStream(int32_t sampleRate, uint8_t channels, int32_t peakBound);
    virtual ~AudioStream() = default;
    AudioStream(const AudioStream&) = delete;
    AudioStream& operator=(const AudioStream&) = delete;

    // Fills exactly frames * channels() samples, always, and advances the position by
    // `frames`. Frames before position 0 and at or after length() read as zeros. `frames`
    // is at most kMaxReadFrames.
    virtual void read(int32_t* samples, int32_t frames) = 0;
    // The frame the next read delivers first; may be negative.
    virtual int32_t position() = 0;
    // Total frames of the stream.
    virtual int32_t length() = 0;
    // Sets the position; the base does nothing.
    virtual void seek(int32_t frame);

    int32_t sampleRate() const { return sampleRate_; }
    // The largest magnitude the stream can deliver.
    int32_t peakBound() const { return peakBound_; }
    uint8_t channels() const { return channels_; }
    StreamError errorCode() const { return errorCode_; }
    bool ok() const { return errorCode_ == StreamError::Ok; }

    // Reference counting for StreamRef. The count is atomic: holders of one object may live
    // on different threads (a capture thread keeps its feed while the control thread
    // replaces and releases it), although the object itself is used by one at a time.
    void addRef() { refCount_.fetch_add(1, std::memory_order_relaxed); }
    // Decrements the count; true when it reached 0 and the caller must delete the object.
    bool dropRef() { return refCount_.fetch_sub(1, std::memory_order_acq_rel) <= 1; }
    int16_t refCount() const { return refCount_.load(std::memory_order_relaxed); }

protected:
    // For readers that learn or correct their format after construction.
    void setFormat(int32_t sampleRate, uint8_t channels);
    void setPeakBound(int32_t peak) { peakBound_ = peak; }
    void setError(StreamError code) { errorCode_ = code; }

private:
    int32_t sampleRate_;
    int32_t peakBound_;
    uint8_t channels_;
    StreamError errorCode_ = StreamError::Ok;
    std::atomic<int16_t> refCount_{0};
};

}  // namespace aircaster
