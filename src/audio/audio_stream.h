#pragma once
// The two interfaces every piece of decoded audio moves through: an AudioStream is a pull
// source of PCM (readers, decoders and converters), an AudioSink a push consumer (encoder
// feeds). Both are reference counted through StreamRef / SinkRef and used by one thread at a
// time.
//
// Sample format, the same for every stream: signed 32-bit integers, interleaved by channel,
// a 16-bit value v held as v * 16 (16-bit full scale is +-0x7FFF0). Lengths, positions and
// counts are in frames (one sample of each channel).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace aircaster {

// 16-bit full scale in the sample format.
constexpr int32_t kPeak16 = 0x7FFF0;
// The most frames a caller asks for in one read; work buffers are sized for this.
constexpr int32_t kMaxReadFrames = 8192;

// The error code a stream carries (one byte).
enum class StreamError : uint8_t {
    Ok = 0,
    Empty = 1,         // nothing to read: placeholder, unknown raw codec, unusable sink
    SourceFailed = 2,  // a converter whose source carries an error
    Corrupt = 3,       // not a valid file of its format, or a header value out of range
    CannotOpen = 4,    // the file could not be opened
    CodecMissing = 5,  // the encoding cannot be decoded
};

// ---- Sample conversions -------------------------------------------------------------------

constexpr int32_t fromPcm16(int16_t v) {
    return int32_t{v} * 16;
}
constexpr int32_t fromPcm8Unsigned(uint8_t u) {
    return (int32_t{u} - 128) * 4096;
}
constexpr int32_t fromPcm8Signed(int8_t s) {
    return int32_t{s} * 4096;
}
// Back to 16 bits: (x + 8) >> 4 with an arithmetic shift. A value outside the 16-bit range
// (which the peak limiter keeps from ever reaching a 16-bit sink) saturates instead of
// wrapping around.
constexpr int16_t toPcm16Sample(int32_t x) {
    int64_t v = (int64_t{x} + 8) >> 4;
    if (v > 32767) v = 32767;
    if (v < -32768) v = -32768;
    return static_cast<int16_t>(v);
}

// Whole-buffer conversions. `count` is a number of samples (not frames).
void toPcm16(const int32_t* samples, int16_t* out, size_t count);
void decodePcm16Le(const uint8_t* bytes, int32_t* samples, size_t count);
void decodePcm16Be(const uint8_t* bytes, int32_t* samples, size_t count);
void decodePcm8Unsigned(const uint8_t* bytes, int32_t* samples, size_t count);
void decodePcm8Signed(const uint8_t* bytes, int32_t* samples, size_t count);
void decodeMuLaw(const uint8_t* bytes, int32_t* samples, size_t count);
void decodeALaw(const uint8_t* bytes, int32_t* samples, size_t count);
// G.711 expansions of one byte to 16-bit linear.
int16_t muLawToLinear(uint8_t code);
int16_t aLawToLinear(uint8_t code);

// Converts `count` encoded samples starting at `bytes` to the sample format.
using SampleDecoder = void (*)(const uint8_t* bytes, int32_t* samples, size_t count);

// ---- AudioStream ---------------------------------------------------------------------------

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

// ---- AudioSink -----------------------------------------------------------------------------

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

// ---- Shared ownership ----------------------------------------------------------------------

// Holds one reference-counted object (an AudioStream or AudioSink). Taking hold increments
// the count; releasing decrements it and deletes the object at 0; assigning takes hold of
// the new object before releasing the old one.
template <class T>
class StreamRefOf {
public:
    StreamRefOf() = default;
    // Takes hold of `object` (which may be null); a freshly made object ends up held once.
    explicit StreamRefOf(T* object) { hold(object); }
    StreamRefOf(const StreamRefOf& other) { hold(other.object_); }
    StreamRefOf(StreamRefOf&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    template <class U>
    StreamRefOf(const StreamRefOf<U>& other) {
        hold(other.get());
    }
    ~StreamRefOf() { release(); }

    StreamRefOf& operator=(const StreamRefOf& other) {
        assign(other.object_);
        return *this;
    }
    StreamRefOf& operator=(StreamRefOf&& other) noexcept {
        if (this != &other) {
            release();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }

    // Takes hold of `object`, then releases the one held before.
    void assign(T* object) {
        T* old = object_;
        hold(object);
        object_ = object;
        if (old && old->dropRef()) delete old;
    }
    // Releases the held object, leaving the holder empty.
    void release() {
        T* old = std::exchange(object_, nullptr);
        if (old && old->dropRef()) delete old;
    }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    void hold(T* object) {
        if (object) object->addRef();
        object_ = object;
    }

    T* object_ = nullptr;
};

using StreamRef = StreamRefOf<AudioStream>;
using SinkRef = StreamRefOf<AudioSink>;

// Makes a stream (or sink) and returns it held once.
template <class S, class... Args>
StreamRefOf<S> makeRef(Args&&... args) {
    return StreamRefOf<S>(new S(std::forward<Args>(args)...));
}

// ---- Error stream and null sink -------------------------------------------------------------

// What a failed open returns: carries the error code, 11025 Hz mono, peak bound 0x200000,
// reads zeros, position and length 0. With code 1 it is the placeholder callers start from.
class ErrorStream : public AudioStream {
public:
    explicit ErrorStream(StreamError code);
    void read(int32_t* samples, int32_t frames) override;
    int32_t position() override { return 0; }
    int32_t length() override { return 0; }
};

// A stream holder holding an error stream with `code`.
StreamRef makeErrorStream(StreamError code);

// The placeholder sink: 44100 Hz mono, unusable, discards what it is given.
class NullSink : public AudioSink {
public:
    NullSink();
    void write(const int32_t* samples, int32_t frames) override;
};

}  // namespace aircaster
