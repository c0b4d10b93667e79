/*
 * Tests the ground rules of the audio layer: conversion between byte formats, 16-bit samples and
 * the wider internal format, the reference counting behind StreamRef, and the behaviour of the
 * base, placeholder and converter classes. CountedStream reports its destruction through a
 * counter, which shows when the last holder let go. PassConverter and BaseProbe are minimal
 * subclasses that make the converter base and the protected format setter testable.
 */
#include "audio/audio_stream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "audio/audio_sink.h"
#include "audio/dsp/stream_converter.h"
#include "audio/error_stream.h"
#include "audio/null_sink.h"

namespace aircaster {
namespace {

TEST(SampleFormat, SixteenBitRoundTrip) {
    struct Case {
        int16_t v;
        int32_t held;
    };
    // The internal format holds a 16-bit sample times 16, which leaves four bits below it: 32767 x
    // 16 = 0x7FFF0.
    const Case cases[] = {{32767, 0x7FFF0}, {-32768, -0x80000}, {0, 0}, {1, 16}, {-1, -16}};
    for (const auto& c : cases) {
        EXPECT_EQ(fromPcm16(c.v), c.held) << c.v;
        EXPECT_EQ(toPcm16Sample(c.held), c.v) << c.v;
    }
}

TEST(SampleFormat, BackToSixteenBitsRoundsAndSaturates) {
    struct Case {
        int32_t x;
        int16_t v;
    };
    // Rounds to the nearest value with halves going up: 8 is 0.5 and gives 1, while -8 is -0.5 and
    // gives 0. 0x7FFF8 would round to 32768 and is held at 32767. The two INT32 limits show that
    // rounding must not overflow before the value is limited.
    const Case cases[] = {{7, 0},
                          {8, 1},
                          {-8, 0},
                          {-9, -1},
                          {0x7FFF7, 32767},
                          {0x7FFF8, 32767},
                          {0x100000, 32767},
                          {-0x80008, -32768},
                          {-0x200000, -32768},
                          {INT32_MAX, 32767},
                          {INT32_MIN, -32768}};
    for (const auto& c : cases) EXPECT_EQ(toPcm16Sample(c.x), c.v) << c.x;
    // The array version has to follow the same rule: 24 is 1.5 and gives 2, -24 is -1.5 and gives
    // -1.
    std::vector<int32_t> in = {0x7FFF0, -0x80000, 24, 23, -24, -25, 0, 16, 32, 48, 0x100000};
    std::vector<int16_t> out(in.size());
    toPcm16(in.data(), out.data(), in.size());
    EXPECT_EQ(out, (std::vector<int16_t>{32767, -32768, 2, 1, -1, -2, 0, 1, 2, 3, 32767}));
}

TEST(SampleFormat, ByteDecoders) {
    const uint8_t bytes[] = {0x00, 0x80, 0xFF, 0x7F, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    std::vector<int32_t> s(10);
    decodePcm8Unsigned(bytes, s.data(), 10);
    // Unsigned bytes are centred on 128 and scaled by 4096, which is 256 x 16. Byte 0 thus becomes
    // -0x80000, the same level as -32768 in 16 bits.
    EXPECT_EQ(s[0], -128 * 4096);
    EXPECT_EQ(s[1], 0);
    EXPECT_EQ(s[2], 127 * 4096);
    EXPECT_EQ(s[9], (6 - 128) * 4096);
    decodePcm8Signed(bytes, s.data(), 10);
    EXPECT_EQ(s[1], -128 * 4096);
    EXPECT_EQ(s[2], -4096);
    EXPECT_EQ(s[3], 127 * 4096);
    decodePcm16Le(bytes, s.data(), 5);
    // The bytes 00 80 read low byte first make 0x8000, which is negative as a 16-bit value.
    EXPECT_EQ(s[0], static_cast<int16_t>(0x8000) * 16);
    EXPECT_EQ(s[1], 0x7FFF * 16);
    EXPECT_EQ(s[4], 0x0605 * 16);
    decodePcm16Be(bytes, s.data(), 5);
    // The same two bytes read high byte first are 0x0080, or 128.
    EXPECT_EQ(s[0], 0x0080 * 16);
    EXPECT_EQ(s[1], -129 * 16);  // 0xFF7F
}

// A stream that counts its destructions.
class CountedStream : public ErrorStream {
public:
    // Keeps a reference to the counter, so the counter has to outlive the stream.
    explicit CountedStream(int& deaths) : ErrorStream(StreamError::Ok), deaths_(deaths) {}
    ~CountedStream() override { ++deaths_; }

private:
    int& deaths_;
};

TEST(StreamRef, HoldReleaseAssign) {
    int deaths = 0;
    {
        StreamRef a(new CountedStream(deaths));
        // An object starts with a count of 0; the first holder makes it 1.
        EXPECT_EQ(a->refCount(), 1);
        StreamRef b = a;
        EXPECT_EQ(a->refCount(), 2);
        b.release();
        EXPECT_EQ(a->refCount(), 1);
        EXPECT_FALSE(b);
        // Assigning the object a holder already holds keeps it alive.
        a.assign(a.get());
        EXPECT_EQ(deaths, 0);
        EXPECT_EQ(a->refCount(), 1);
        // Replacing the object drops the only hold on the first stream, which is destroyed at
        // once.
        a.assign(new CountedStream(deaths));
        EXPECT_EQ(deaths, 1);
        // Moving hands the hold over: the count stays at 1 and the old holder is left empty.
        StreamRef c(std::move(a));
        EXPECT_FALSE(a);
        EXPECT_EQ(c->refCount(), 1);
    }
    // The second stream died with c at the end of the block.
    EXPECT_EQ(deaths, 2);
}

TEST(StreamRef, HoldersOnSeveralThreadsKeepTheCountExact) {
    // A capture thread copies its feed while the control thread replaces it: copies and
    // releases of one object on four threads at once must neither lose a count nor free it.
    int deaths = 0;
    StreamRef shared(new CountedStream(deaths));
    constexpr int kThreads = 4;
    constexpr int kRounds = 200000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&shared] {
            for (int i = 0; i < kRounds; ++i) {
                // The threads only read the shared holder and change the count inside the object;
                // each releases its own copy.
                StreamRef copy = shared;
                // Keeps the compiler from folding the hold and the release into nothing.
                std::atomic_signal_fence(std::memory_order_seq_cst);
                copy.release();
            }
        });
    }
    for (auto& t : threads) t.join();
    // After 800000 copies and as many releases, only the shared holder's own count may be left.
    EXPECT_EQ(shared->refCount(), 1);
    EXPECT_EQ(deaths, 0);
    shared.release();
    EXPECT_EQ(deaths, 1);
}

// The converter base with a read of its own.
class PassConverter : public StreamConverter {
public:
    using StreamConverter::StreamConverter;
    void read(int32_t* samples, int32_t frames) override { source_->read(samples, frames); }
};

TEST(StreamRef, ConverterHoldsItsSource) {
    int deaths = 0;
    StreamRef conv;
    {
        StreamRef src(new CountedStream(deaths));
        conv = StreamRef(new PassConverter(src));
        // One hold is the local holder's, the other the converter's.
        EXPECT_EQ(src->refCount(), 2);
    }
    EXPECT_EQ(deaths, 0);
    // Destroying the converter drops the last hold on its source, so the source goes with it.
    conv.release();
    EXPECT_EQ(deaths, 1);
}

TEST(ErrorStream, PropertiesAndZeros) {
    StreamRef e = makeErrorStream(StreamError::Corrupt);
    EXPECT_EQ(e->errorCode(), StreamError::Corrupt);
    EXPECT_EQ(e->sampleRate(), 11025);
    EXPECT_EQ(e->channels(), 1);
    EXPECT_EQ(e->peakBound(), 0x200000);
    // Filled with 7 so that the zeros prove that read() wrote every sample.
    std::vector<int32_t> buf(10, 7);
    e->read(buf.data(), 10);
    EXPECT_EQ(buf, std::vector<int32_t>(10, 0));
    e->seek(100);
    // Neither the read of 10 frames nor the seek moves the position of this stream.
    EXPECT_EQ(e->position(), 0);
    EXPECT_EQ(e->length(), 0);
}

TEST(StreamConverter, CarriesSourceFailure) {
    StreamRef conv(new PassConverter(makeErrorStream(StreamError::CannotOpen)));
    // The converter reports that its source failed instead of repeating the source's own code, but
    // shows the source's rate and peak.
    EXPECT_EQ(conv->errorCode(), StreamError::SourceFailed);
    EXPECT_EQ(conv->sampleRate(), 11025);
    EXPECT_EQ(conv->peakBound(), 0x200000);
}

TEST(NullSink, IsUnusablePlaceholder) {
    SinkRef sink(new NullSink());
    EXPECT_FALSE(sink->usable());
    EXPECT_EQ(sink->sampleRate(), 44100);
    EXPECT_EQ(sink->channels(), 1);
    int32_t samples[4] = {};
    sink->write(samples, 4);
    sink->flush();
    // The placeholder still counts what it is given; with one channel, four samples are four
    // frames.
    EXPECT_EQ(sink->framesWritten(), 4);
}

class BaseProbe : public ErrorStream {
public:
    BaseProbe(int32_t rate, uint8_t channels) : ErrorStream(StreamError::Ok) {
        // setFormat() is protected, so a subclass has to call it for the test.
        setFormat(rate, channels);
    }
};

TEST(AudioStream, BaseRulesForRateAndChannels) {
    struct Case {
        int32_t rate;
        uint8_t channels;
        int32_t rateAfter;
        uint8_t channelsAfter;
        StreamError code;
    };
    // Rate and channel count are corrected independently: zero channels leave the valid 8000 as it
    // is.
    const Case cases[] = {{8000, 2, 8000, 2, StreamError::Ok},
                          {0, 1, 44100, 1, StreamError::Corrupt},
                          {-5, 1, 44100, 1, StreamError::Corrupt},
                          {8000, 0, 8000, 1, StreamError::Corrupt}};
    for (const auto& c : cases) {
        BaseProbe p(c.rate, c.channels);
        EXPECT_EQ(p.sampleRate(), c.rateAfter);
        EXPECT_EQ(p.channels(), c.channelsAfter);
        EXPECT_EQ(p.errorCode(), c.code);
    }
}

}  // namespace
}  // namespace aircaster
