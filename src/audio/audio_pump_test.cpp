// The pump against streams whose first length is an estimate above or below their real length.
#include "audio/audio_pump.h"
#include "audio/audio_sink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace aircaster {
namespace {

// A stream of `frames` frames whose length is `estimate` until a read meets the real end, kept
// ahead of the position before that (as a decoder without a frame count does). Sample value:
// the frame index + 1, so that lost, repeated and padded frames all show.
class EstimatedStream : public AudioStream {
public:
    EstimatedStream(int32_t frames, int32_t estimate)
        : AudioStream(8000, 1, kPeak16), frames_(frames), estimate_(estimate) {}
    void read(int32_t* samples, int32_t n) override {
        for (int32_t i = 0; i < n; ++i, ++position_) {
            samples[i] = position_ >= 0 && position_ < frames_ ? position_ + 1 : 0;
        }
        if (position_ >= frames_) ended_ = true;
    }
    int32_t position() override { return position_; }
    int32_t length() override { return ended_ ? frames_ : std::max(estimate_, position_ + 1); }

private:
    int32_t position_ = 0;
    int32_t frames_;
    int32_t estimate_;
    bool ended_ = false;
};

class CountingSink : public AudioSink {
public:
    CountingSink() : AudioSink(8000, 1) {}
    void write(const int32_t* samples, int32_t frames) override {
        countFrames(frames);
        received.insert(received.end(), samples, samples + frames);
    }
    std::vector<int32_t> received;
};

TEST(AudioPump, ReadsToTheRealEndWhateverTheFirstEstimate) {
    struct Case {
        int32_t frames;
        int32_t estimate;
    };
    const Case cases[] = {
        {20000, 180000},  // estimate far too long: no padding
        {20000, 11000},   // estimate too short: no lost tail
        {20000, 20000},   // exact
        {kPumpBlockFrames * 3, 1},
        {5, 0},
        {0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.frames) + " frames, estimate " + std::to_string(c.estimate));
        EstimatedStream stream(c.frames, c.estimate);
        CountingSink sink;
        int64_t lastLength = -1;
        int64_t lastDelivered = -1;
        const PumpResult r = pumpStream(stream, sink, [&](int64_t delivered, int64_t length) {
            EXPECT_GT(delivered, lastDelivered);
            lastDelivered = delivered;
            lastLength = length;
        });
        EXPECT_FALSE(r.stopped);
        EXPECT_EQ(r.frames, c.frames);
        EXPECT_EQ(sink.framesWritten(), c.frames);
        ASSERT_EQ(sink.received.size(), static_cast<size_t>(c.frames));
        for (int32_t i = 0; i < c.frames; ++i) ASSERT_EQ(sink.received[i], i + 1) << i;
        if (c.frames > 0) {
            EXPECT_EQ(lastLength, c.frames);  // the last progress report has the exact length
        }
    }
}

TEST(AudioPump, StopsWhenTheBlockCallbackSaysSo) {
    EstimatedStream stream(100000, 100000);
    int blocks = 0;
    const PumpResult r = pumpStream(stream, [&](const int32_t*, int32_t frames) {
        EXPECT_EQ(frames, kPumpBlockFrames);
        return ++blocks < 2;
    });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(blocks, 2);
    EXPECT_EQ(r.frames, 2 * kPumpBlockFrames);
}

}  // namespace
}  // namespace aircaster
