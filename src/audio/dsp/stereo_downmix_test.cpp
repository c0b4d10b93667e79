#include <gtest/gtest.h>

#include "audio/audio_test_support.h"
#include "audio/dsp/convert_to.h"
#include "audio/dsp/stereo_downmix.h"

namespace aircaster {
namespace {

// Channel c of every frame holds (c + 1) * 1000.
StreamRef channelIndexStream(uint8_t channels) {
    return StreamRef(new test::FunctionStream(48000, channels, 100, kPeak16,
                                              [](int64_t, int c) { return (c + 1) * 1000; }));
}

TEST(StereoDownmix, MixesFivePointOneWithTheItuCoefficients) {
    StreamRef s(new StereoDownmix(channelIndexStream(6)));
    EXPECT_EQ(s->channels(), 2);
    std::vector<int32_t> out = test::readFrames(*s, 1);
    // L = FL + 0.7071 FC + 0.7071 BL; R = FR + 0.7071 FC + 0.7071 BR; LFE left out.
    EXPECT_NEAR(out[0], 1000 + 0.7071 * 3000 + 0.7071 * 5000, 2);
    EXPECT_NEAR(out[1], 2000 + 0.7071 * 3000 + 0.7071 * 6000, 2);
    // The bound grows by the widest side's gain, so a limiter after it sees the peaks.
    EXPECT_NEAR(s->peakBound(), kPeak16 * (1 + 2 * 0.7071), kPeak16 * 0.001);
    limitPeaks(s, kPeak16);
    EXPECT_EQ(s->channels(), 2);
}

TEST(StereoDownmix, ThreeAndEightChannels) {
    struct Case {
        uint8_t channels;
        double left, right;
    } cases[] = {
        {3, 1000 + 0.7071 * 3000, 2000 + 0.7071 * 3000},
        // 7.1 in WAV order: FL FR FC LFE BL BR FLC FRC.
        {8, 1000 + 0.7071 * (3000 + 5000 + 7000), 2000 + 0.7071 * (3000 + 6000 + 8000)},
        // Channels beyond the speaker table go to both sides at -6 dB.
        {12, 1000 + 0.7071 * (3000 + 5000 + 7000 + 10000) + 0.5 * (9000 + 12000),
         2000 + 0.7071 * (3000 + 6000 + 8000 + 11000) + 0.5 * (9000 + 12000)},
    };
    for (const auto& c : cases) {
        StreamRef s(new StereoDownmix(channelIndexStream(c.channels)));
        std::vector<int32_t> out = test::readFrames(*s, 1);
        EXPECT_NEAR(out[0], c.left, 3) << int(c.channels);
        EXPECT_NEAR(out[1], c.right, 3) << int(c.channels);
    }
}

TEST(StereoDownmix, StereoAndMonoPassThrough) {
    for (uint8_t channels : {1, 2}) {
        EXPECT_FALSE(StereoDownmix::needed(channels));
        StreamRef s(new StereoDownmix(channelIndexStream(channels)));
        EXPECT_EQ(s->channels(), channels);
        EXPECT_EQ(test::readFrames(*s, 1)[0], 1000);
    }
}

}  // namespace
}  // namespace aircaster
