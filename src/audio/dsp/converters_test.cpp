/*
 * Checks the resampler, channel converter and peak limiter, alone and as chained by convertTo and
 * limitPeaks. Generated streams with known samples go in, and the output is compared with exact
 * values where the arithmetic is fixed, or with a fitted sine where filtering leaves a small
 * error. Chains are inspected from the outermost converter inwards through source(). The last
 * tests cover failed sources and streams of more than two channels.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "audio/audio_test_support.h"
#include "audio/dsp/channel_converter.h"
#include "audio/dsp/convert_to.h"
#include "audio/dsp/peak_limiter.h"
#include "audio/dsp/resampler.h"
#include "audio/error_stream.h"

namespace aircaster {
namespace {

using namespace test;

// The resamplers at the head of a chain, outermost first.
std::vector<Resampler*> resamplerChain(AudioStream* s) {
    std::vector<Resampler*> chain;
    // The walk stops at the first stage of another type, so a channel converter at the head gives
    // an empty chain. The pointers are borrowed and stay valid only while the stream is held.
    while (auto* r = dynamic_cast<Resampler*>(s)) {
        chain.push_back(r);
        s = &r->source();
    }
    return chain;
}

TEST(Resampler, PhasesStepAndFilterConstants) {
    struct Case {
        int32_t in, out;
        Resampler::Band band;
        int l, m;
        double cutoff, beta;
    };
    const Case cases[] = {
        {44100, 22050, Resampler::Band::Normal, 1, 2, 0.5 - 0.046875, 4.538},
        {22050, 44100, Resampler::Band::Normal, 2, 1, 0.975, 2.12},
        {8000, 22050, Resampler::Band::Normal, 11, 4, 0.975, 2.12},
        {48000, 44100, Resampler::Band::Normal, 34, 37, 44100.0 / 48000 - 0.046875, 4.538},
        {44100, 16000, Resampler::Band::Wide, 0, 0, 16000.0 / 44100 - 0.09375, 4.538},
        {16000, 8000, Resampler::Band::Normal, 1, 2, 0.5 - 0.046875, 4.538},
    };
    // A row with l = 0 leaves the phase count and step unchecked. The Wide row takes 0.09375 off
    // the rate ratio, twice what the Normal rows for lower rates take off.
    for (const auto& c : cases) {
        Resampler r(sineStream(c.in, 1, 100, 100, 1000), c.out, c.band);
        if (c.l != 0) {
            EXPECT_EQ(r.phases(), c.l) << c.in << "->" << c.out;
            EXPECT_EQ(r.step(), c.m) << c.in << "->" << c.out;
        }
        EXPECT_DOUBLE_EQ(r.cutoff(), c.cutoff) << c.in << "->" << c.out;
        EXPECT_DOUBLE_EQ(r.beta(), c.beta);
        EXPECT_EQ(r.sampleRate(), c.out);
        // The centre tap of phase 0 is the cutoff in Q16, and the filter is symmetric.
        const auto& h = r.coefficients();
        // The filter has 63 taps, 0 to 62, so 31 is the middle one. For 44100 to 22050 the cutoff
        // is 0.453125 and the tap is 0.453125 * 65536 = 29696.
        EXPECT_EQ(h[31], static_cast<int32_t>(std::floor(c.cutoff * 65536 + 0.5)));
        for (int j = 0; j < 31; ++j)
            EXPECT_EQ(h[static_cast<size_t>(j)], h[static_cast<size_t>(62 - j)]);
    }
}

TEST(Resampler, BesselSeries) {
    EXPECT_DOUBLE_EQ(Resampler::besselI0(0), 1.0);
    // The seven-term sums (the full series gives 2.4815180 and 18.076235).
    EXPECT_NEAR(Resampler::besselI0(2.12), 2.4815179, 1e-6);
    // The short sum lies about 0.004 below the full series here, far outside the tolerance, so
    // adding terms to the series would fail this check.
    EXPECT_NEAR(Resampler::besselI0(4.538), 18.0721367, 1e-6);
}

struct SineCase {
    int32_t in, out;
    double hz;
    int stages;
    double minSnrDb;  // a few dB below what the filter design gives
};

// Measures what a resampled sine keeps: frequency in source time and SNR.
TEST(Resampler, SineKeepsFrequencyAndIsClean) {
    const SineCase cases[] = {{44100, 22050, 1000, 1, 95},
                              {22050, 44100, 1000, 1, 54},
                              {8000, 22050, 1000, 1, 52},
                              {48000, 44100, 1000, 1, 72},
                              {44100, 8000, 1000, 2, 70}};
    for (const auto& c : cases) {
        // One second of source at half of full scale. The right channel runs half a radian ahead
        // of the left.
        StreamRef s = sineStream(c.in, 2, c.in, c.hz, 0.5 * kPeak16);
        convertTo(s, c.out, 2);
        ASSERT_EQ(s->sampleRate(), c.out);
        const std::vector<Resampler*> chain = resamplerChain(s.get());
        const int stages = static_cast<int>(chain.size());
        EXPECT_EQ(stages, c.stages);
        const auto out = readAll(*s, 4096);
        const size_t frames = out.size() / 2;
        // The real output rate: R_in * L / M of the last stage chain.
        double realRate = c.in;
        // The real rate can differ from the requested one: 48000 * 34 / 37 is 44108.1, not 44100.
        // That gap is about 1.8e-4 of the rate, more than the 1e-4 allowed below, so the expected
        // tone has to be worked out from the real ratio.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            realRate = realRate * (*it)->phases() / (*it)->step();
        const double expected = c.hz / realRate;
        // Leaves out 200 frames at each end, where the filter reaches past the source's edge into
        // zeros and the tone is not steady.
        const size_t from = 200, to = frames - 200;
        const double f = peakFrequency(out, 2, 0, expected, from, to);
        EXPECT_NEAR(f / expected, 1.0, 1e-4) << c.in << "->" << c.out;
        // The fit uses the expected frequency, not the measured one, so a drift in pitch also
        // lowers the SNR.
        const double snr = sineSnrDb(out, 2, 0, expected, from, to);
        const double snrRight = sineSnrDb(out, 2, 1, expected, from, to);
        std::printf(
            "resample %d->%d: %d stage(s), L/M %d/%d, real rate %.2f, tone at %.4f Hz of source "
            "time, SNR %.1f dB (left) %.1f dB (right)\n",
            c.in, c.out, stages, chain.front()->phases(), chain.front()->step(), realRate,
            f * realRate, snr, snrRight);
        EXPECT_GT(snr, c.minSnrDb) << c.in << "->" << c.out;
        EXPECT_GT(snrRight, c.minSnrDb) << c.in << "->" << c.out;
        // Half full scale in, about half full scale out.
        int32_t peak = 0;
        // Samples are interleaved in pairs, so frame bounds are doubled to become indices, and the
        // peak covers both channels.
        for (size_t i = 2 * from; i < 2 * to; ++i) peak = std::max(peak, std::abs(out[i]));
        EXPECT_NEAR(peak, 0.5 * kPeak16, 0.02 * kPeak16) << c.in << "->" << c.out;
    }
}

TEST(Resampler, PositionLengthAndSeek) {
    struct Case {
        int32_t in, out;
    };
    for (const auto c :
         {Case{44100, 22050}, Case{8000, 22050}, Case{48000, 44100}, Case{22050, 44100}}) {
        StreamRef src = sineStream(c.in, 1, 30000, 440, 0.7 * kPeak16);
        Resampler r(src, c.out, Resampler::Band::Normal);
        // The division rounds down: 48000 to 44100 gives 30000 * 34 / 37 = 27567, and 8000 to
        // 22050 gives 30000 * 11 / 4 = 82500.
        const int64_t expectLength = int64_t{30000} * r.phases() / r.step();
        EXPECT_EQ(r.length(), expectLength) << c.in << "->" << c.out;
        EXPECT_EQ(r.position(), 0);
        const auto whole = readFrames(r, r.length(), 999);
        EXPECT_EQ(r.position(), r.length()) << c.in << "->" << c.out;
        // Most of these positions are no multiple of the 11 phases used for 8000 to 22050, so a
        // seek must also find the right phase. The furthest read ends at 9501, inside the shortest
        // output of 15000 frames.
        for (int32_t p : {0, 1, 5, 17, 1234, 9001}) {
            r.seek(p);
            EXPECT_EQ(r.position(), p) << c.in << "->" << c.out;
            std::vector<int32_t> part(500);
            r.read(part.data(), 500);
            EXPECT_EQ(r.position(), p + 500);
            // The same samples as the continuous read, within the rounding of a different
            // block scale.
            for (size_t i = 0; i < part.size(); ++i)
                ASSERT_NEAR(part[i], whole[static_cast<size_t>(p) + i], 64)
                    << c.in << "->" << c.out << " at " << p + i;
        }
    }
}

TEST(Resampler, PeakBoundDoublesUpToALimit) {
    StreamRef s = sineStream(44100, 2, 100, 100, 1000);
    convertTo(s, 22050, 2);
    // The bound is twice the 0x7FFF0 that sineStream declares. It is a declared limit, not a
    // measured one: the tone's amplitude is only 1000, yet limitPeaks still adds a limiter.
    EXPECT_EQ(s->peakBound(), 0xFFFE0);
    limitPeaks(s, kPeak16);
    EXPECT_NE(dynamic_cast<PeakLimiter*>(s.get()), nullptr);
    EXPECT_EQ(s->peakBound(), kPeak16);
    StreamRef big(new FunctionStream(44100, 1, 100, 0x200000, [](int64_t, int) { return 0; }));
    Resampler r(big, 22050, Resampler::Band::Normal);
    // A source bound that is already 0x200000 is kept as it is instead of growing to 0x400000.
    EXPECT_EQ(r.peakBound(), 0x200000);
}

TEST(Resampler, LoudInputUsesBlockScaling) {
    // A source well beyond 16-bit full scale still comes out at its level.
    StreamRef s(new FunctionStream(44100, 1, 44100, 0x3FFFFF, [](int64_t f, int) {
        return static_cast<int32_t>(0x300000 * std::sin(2 * std::numbers::pi * 500 * f / 44100.0));
    }));
    Resampler r(s, 22050, Resampler::Band::Normal);
    const auto out = readAll(r, 4096);
    // 44100 to 22050 is exactly one half, so the tone sits at 500 / 22050 cycles per frame with no
    // correction for the real rate.
    const double snr = sineSnrDb(out, 1, 0, 500.0 / 22050, 200, out.size() - 200);
    EXPECT_GT(snr, 60);
    int32_t peak = 0;
    for (size_t i = 200; i < out.size() - 200; ++i) peak = std::max(peak, std::abs(out[i]));
    EXPECT_NEAR(peak, 0x300000, 0x300000 / 50);
}

TEST(ChannelConverter, Pairs) {
    auto src = [](uint8_t ch) {
        // Each sample encodes its place: frame 4 of channel 1 is 41, so a wrong frame or channel
        // shows in the value.
        return StreamRef(new FunctionStream(8000, ch, 10, kPeak16, [](int64_t f, int c) {
            return static_cast<int32_t>(f * 10 + c);
        }));
    };
    {
        ChannelConverter down(src(2), 1);
        EXPECT_EQ(down.channels(), 1);
        // Samples of the right channel would end in 1, so round tens prove that only the left one
        // was kept.
        EXPECT_EQ(readAll(down), (std::vector<int32_t>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90}));
    }
    {
        ChannelConverter up(src(1), 2);
        EXPECT_EQ(up.channels(), 2);
        const auto v = readAll(up);
        for (size_t i = 0; i < 10; ++i) {
            EXPECT_EQ(v[2 * i], static_cast<int32_t>(i * 10));
            EXPECT_EQ(v[2 * i + 1], static_cast<int32_t>(i * 10));
        }
    }
    {
        ChannelConverter same(src(3), 1);  // not a converted pair: unchanged
        EXPECT_EQ(same.channels(), 3);
        // With three channels still interleaved, index 5 is frame 1, channel 2: 1 * 10 + 2 = 12.
        EXPECT_EQ(readAll(same)[5], 12);
    }
}

TEST(ConvertTo, Planning) {
    // Stereo to mono at the same rate: the left channel only.
    StreamRef s(new FunctionStream(44100, 2, 100, kPeak16, [](int64_t f, int c) {
        // The right channel is the left one negated, so averaging the two would give 0 instead of
        // 42.
        return static_cast<int32_t>(c == 0 ? f : -f);
    }));
    convertTo(s, 44100, 1);
    ASSERT_EQ(s->channels(), 1);
    EXPECT_EQ(readAll(*s)[42], 42);

    // Mono to stereo with a rate change: resampler first, channel converter last.
    StreamRef m = sineStream(8000, 1, 100, 100, 1000);
    convertTo(m, 22050, 2);
    // The held stream is the last stage, and source() leads one step back towards the input.
    auto* cc = dynamic_cast<ChannelConverter*>(m.get());
    ASSERT_NE(cc, nullptr);
    EXPECT_NE(dynamic_cast<Resampler*>(&cc->source()), nullptr);

    // Stereo to mono with a rate change: channel converter first.
    StreamRef st = sineStream(44100, 2, 100, 100, 1000);
    convertTo(st, 22050, 1);
    auto* rs = dynamic_cast<Resampler*>(st.get());
    ASSERT_NE(rs, nullptr);
    EXPECT_NE(dynamic_cast<ChannelConverter*>(&rs->source()), nullptr);

    // 44100 -> 11025 is exactly a quarter: one stage; 11024 is below: two.
    for (auto [rate, stages] : {std::pair{11025, 1}, std::pair{11024, 2}}) {
        StreamRef q = sineStream(44100, 1, 100, 100, 1000);
        // For 11024 the chain goes from 44100 to 22048 and then to 11024.
        convertTo(q, rate, 1);
        EXPECT_EQ(static_cast<int>(resamplerChain(q.get()).size()), stages) << rate;
    }

    // A stream with an error is left alone.
    StreamRef e = makeErrorStream(StreamError::Corrupt);
    // Comparing addresses shows that nothing was wrapped around the stream, which equal samples
    // could not prove.
    AudioStream* before = e.get();
    convertTo(e, 22050, 2);
    EXPECT_EQ(e.get(), before);
}

TEST(PeakLimiter, BlockSizes) {
    struct Case {
        int32_t rate, block;
    };
    // The ordinary rates give a thirty-fifth of the rate, rounded down: 44100 / 35 = 1260 and 8000
    // / 35 = 228. The outer rows differ: 500 would give 14 but 20 is expected, and 1000000 would
    // give 28571 but 8192 is expected.
    for (const auto c : {Case{44100, 1260}, Case{8000, 228}, Case{500, 20}, Case{22050, 630},
                         Case{1000000, 8192}}) {
        PeakLimiter l(sineStream(c.rate, 1, 10, 1, 1), kPeak16);
        EXPECT_EQ(l.blockSize(), c.block) << c.rate;
    }
}

TEST(PeakLimiter, Q24ProductAndBlockGain) {
    struct Case {
        int32_t s, g, r;
    };
    const Case cases[] = {{0x7FFF0, kUnityGain, 0x7FFF0},
                          {-0x80000, kUnityGain, -0x80000},
                          {0x100000, kUnityGain / 2, 0x80000},
                          {4095, kUnityGain, 4095},
                          {-1, kUnityGain, -1},
                          {0x123456, 0x0ABCDE, 0}};
    for (const auto& c : cases) {
        // Splits both factors at 12 bits, as the product is built from partial products with the
        // low-by-low one left out. For s = -1 at unity gain, sHi is -1, sLo is 4095 and gHi is
        // 4096, giving -4096 + 0 + 4095 = -1.
        const int64_t sHi = c.s >> 12, sLo = c.s & 0xFFF, gHi = c.g >> 12, gLo = c.g & 0xFFF;
        const int64_t exact = sHi * gHi + ((sHi * gLo) >> 12) + ((sLo * gHi) >> 12);
        EXPECT_EQ(mulQ24(c.s, c.g), exact);
        // Zero in r means the row has no literal result and is checked against the formula and the
        // real product only.
        if (c.r != 0) {
            EXPECT_EQ(mulQ24(c.s, c.g), c.r) << c.s;
        }
        // Within a few units of the real product.
        EXPECT_NEAR(mulQ24(c.s, c.g), static_cast<double>(c.s) * c.g / kUnityGain, 3);
    }
    PeakLimiter l(sineStream(44100, 1, 10, 1, 1), kPeak16);
    EXPECT_EQ(l.blockGain(kPeak16), kUnityGain);
    // Silence has to give unity gain too, as there is no peak to divide by.
    EXPECT_EQ(l.blockGain(0), kUnityGain);
    // The shifts of 9, 6 and 9 bits add up to the 24 of the gain format. With kPeak16 at 0x7FFF0
    // the divisor is 16384 and the quotient 16383, so the gain is 8388096, which is 512 below one
    // half.
    EXPECT_EQ(l.blockGain(2 * kPeak16), ((kPeak16 << 9) / ((2 * kPeak16 + 64) >> 6)) << 9);
    EXPECT_NEAR(l.blockGain(2 * kPeak16), kUnityGain / 2, kUnityGain / 1000);
}

StreamRef square(int32_t level, int32_t frames) {
    // The sign flips every 50 frames, a period of 100. The declared bound is 2 * kPeak16 whatever
    // the level, and the level is captured by value because the stream outlives this call.
    return StreamRef(new FunctionStream(44100, 2, frames, 2 * kPeak16, [=](int64_t f, int) {
        return (f / 50) % 2 == 0 ? level : -level;
    }));
}

TEST(PeakLimiter, FullScalePassesLouderIsHeldAtTheCeiling) {
    {
        PeakLimiter l(square(kPeak16, 20000), kPeak16);
        // Reads of 777 frames do not line up with the limiter's blocks of 1260, so requests start
        // and end inside blocks.
        const auto out = readAll(l, 777);
        StreamRef ref = square(kPeak16, 20000);
        // Exact equality is required: at unity gain the limiter may not alter a sample even by
        // rounding.
        EXPECT_EQ(out, readAll(*ref, 777));
    }
    {
        PeakLimiter l(square(2 * kPeak16, 20000), kPeak16);
        const auto out = readAll(l, 777);
        int32_t peak = 0;
        for (int32_t v : out) peak = std::max(peak, std::abs(v));
        EXPECT_LE(peak, kPeak16);
        // The lower bound catches a limiter that turns the signal down further than the ceiling
        // asks.
        EXPECT_GT(peak, kPeak16 * 99 / 100);
    }
}

TEST(PeakLimiter, NoSampleExceedsTheCeilingOnBursts) {
    // Quiet passages with sudden loud bursts of varying level.
    StreamRef s(new FunctionStream(8000, 1, 40000, 0x3FFFFF, [](int64_t f, int) {
        // The level changes every 700 frames, while blocks at 8000 are 228 frames long, so bursts
        // begin in the middle of a block. Of the three levels only 0x20000 lies below the ceiling.
        const double level =
            (f / 700) % 3 == 0 ? 0x3F0000 : ((f / 700) % 3 == 1 ? 0x20000 : 0xA0000);
        return static_cast<int32_t>(level * std::sin(f * 0.3));
    }));
    PeakLimiter l(s, kPeak16);
    const auto out = readAll(l, 333);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_LE(std::abs(out[i]), kPeak16) << i;
}

TEST(PeakLimiter, PositionAndSeek) {
    PeakLimiter l(square(2 * kPeak16, 20000), kPeak16);
    EXPECT_EQ(l.position(), 0);
    std::vector<int32_t> buf(2 * 3000);
    // 3000 frames span more than two blocks of 1260, so the limiter is well past its starting
    // state before the seek.
    l.read(buf.data(), 3000);
    EXPECT_EQ(l.position(), 3000);
    EXPECT_EQ(l.length(), 20000);
    // These 200 values are 100 stereo frames, copied because the next read overwrites buf.
    const auto first = std::vector<int32_t>(buf.begin(), buf.begin() + 200);
    l.seek(0);
    EXPECT_EQ(l.position(), 0);
    l.read(buf.data(), 100);
    EXPECT_EQ(l.position(), 100);
    // Primed again: the same output as at the start.
    EXPECT_TRUE(std::equal(first.begin(), first.begin() + 200, buf.begin()));
}

TEST(LimitPeaks, OnlyAboveTheCeiling) {
    StreamRef s = sineStream(44100, 1, 10, 1, 1);
    AudioStream* before = s.get();
    limitPeaks(s, kPeak16);
    EXPECT_EQ(s.get(), before);
    // One below the declared bound is enough to add a limiter, though the samples never exceed 1.
    // A ceiling equal to the bound, as above, adds none.
    limitPeaks(s, kPeak16 - 1);
    EXPECT_NE(s.get(), before);
    EXPECT_EQ(s->peakBound(), kPeak16 - 1);
}

}  // namespace
}  // namespace aircaster

namespace aircaster {
namespace {

using namespace test;

TEST(Converters, OverAFailedSourceCarryCodeTwoAndReadZeros) {
    std::vector<StreamRef> converters = {
        StreamRef(new ChannelConverter(makeErrorStream(StreamError::Corrupt), 2)),
        StreamRef(
            new Resampler(makeErrorStream(StreamError::Corrupt), 22050, Resampler::Band::Normal)),
        StreamRef(new PeakLimiter(makeErrorStream(StreamError::Corrupt), kPeak16)),
    };
    for (auto& c : converters) {
        // The converter reports its own code rather than passing on the source's Corrupt.
        EXPECT_EQ(c->errorCode(), StreamError::SourceFailed);
        // Filled with 7 beforehand, so the zeros must have been written by read() and not left
        // over from the allocation.
        std::vector<int32_t> buf(100 * c->channels(), 7);
        c->read(buf.data(), 100);
        EXPECT_EQ(buf, std::vector<int32_t>(buf.size(), 0));
    }
}

TEST(Resampler, MoreThanTwoChannelsAreEachFiltered) {
    // Three channels, each a tone of its own.
    const double hz[3] = {500, 1000, 2000};
    // hz is captured by reference, which works because it is declared before the stream and so is
    // destroyed after it.
    StreamRef s(new FunctionStream(44100, 3, 44100, kPeak16, [&](int64_t f, int c) {
        return static_cast<int32_t>(
            std::lround(0.4 * kPeak16 * std::sin(2 * std::numbers::pi * hz[c] * f / 44100.0)));
    }));
    Resampler r(s, 22050, Resampler::Band::Normal);
    EXPECT_EQ(r.channels(), 3);
    const auto out = readAll(r, 4096);
    const size_t frames = out.size() / 3;
    for (int c = 0; c < 3; ++c) {
        // A tone leaking in from another channel would count as noise in this fit, so the 90 dB
        // limit also checks that the channels stay apart.
        EXPECT_GT(sineSnrDb(out, 3, c, hz[c] / 22050, 200, frames - 200), 90) << c;
    }
}

}  // namespace
}  // namespace aircaster
