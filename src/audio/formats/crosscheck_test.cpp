// Cross-checks against tools nobody here wrote: sox decodes the same files to the same
// samples, and libgsm's toast decodes the same GSM frames.
#include <gtest/gtest.h>

#include <cstdio>

#include "audio/audio_test_support.h"
#include "audio/formats/aiff_reader.h"
#include "audio/formats/au_reader.h"
#include "audio/formats/gsm_decoder.h"
#include "audio/formats/gsm_reader.h"
#include "audio/formats/raw_reader.h"
#include "audio/formats/wav_reader.h"
#include "audio/formats/wav_writer.h"

namespace aircaster {
namespace {

using namespace test;

// A linear congruential generator, with the product wrapping modulo 2^32. Only the top byte of the
// state is taken, because the low bits of such a generator repeat after short periods. The same
// seed gives the same bytes, so a failing case can be repeated.
Bytes noiseBytes(size_t n, uint32_t seed) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>((seed = seed * 1664525 + 1013904223) >> 24);
    return b;
}

// Every byte value 0..255, then noise: all µ-law and A-law codes appear.
Bytes allCodesThenNoise(size_t n) {
    Bytes b;
    for (int i = 0; i < 256; ++i) b.push_back(static_cast<uint8_t>(i));
    append(b, noiseBytes(n, 99));
    return b;
}

// Our samples of `s`, back on the 16-bit scale (each sample format value is v * 16).
std::vector<int16_t> ours16(AudioStream& s) {
    const auto v = readAll(s, 1111);
    std::vector<int16_t> out(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
        // Checked before the division, which would otherwise hide stray low bits: 1603 would come
        // out as 100, just as 1600 does.
        EXPECT_EQ(v[i] % 16, 0) << i;
        out[i] = static_cast<int16_t>(v[i] / 16);
    }
    return out;
}

// `soxInput` is pasted in front of the output options, so it may carry format options as well as
// the path. -D turns dithering off, since random noise in the output would spoil an exact
// comparison. The output name is fixed: a later call with the same folder overwrites the earlier
// result, which has already been read into memory.
std::vector<int16_t> soxDecode(const std::string& soxInput, const TempFolder& dir) {
    const std::string out = dir / "sox.s16";
    EXPECT_EQ(run("sox -V1 -D " + soxInput + " -t raw -e signed-integer -b 16 -L " + out), 0)
        << soxInput;
    return readS16(out);
}

class SoxCrossCheck : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip raised in SetUp keeps the test body from running, so the tests of this fixture
        // need no check of their own.
        if (!haveTool("sox")) GTEST_SKIP() << "sox is not installed";
    }
    TempFolder dir_;
};

// Six big-endian 32-bit fields make 24 bytes, and 8 zero bytes of annotation bring the header to
// the 32 given as the data offset. Change one and the other must follow.
Bytes auFile(uint32_t encoding, uint32_t rate, uint32_t channels, const Bytes& data) {
    Bytes b;
    putId(b, ".snd");
    putBe32(b, 32);
    putBe32(b, static_cast<uint32_t>(data.size()));
    putBe32(b, encoding);
    putBe32(b, rate);
    putBe32(b, channels);
    append(b, Bytes(8, 0));
    append(b, data);
    return b;
}

Bytes aiffFile(uint16_t channels, uint16_t bits, const Bytes& data) {
    Bytes comm;
    putBe16(comm, channels);
    // Frames, not bytes: 4000 bytes of 16-bit stereo give 4000 / (2 * 2) = 1000.
    putBe32(comm, static_cast<uint32_t>(data.size() / (channels * ((bits + 7) / 8))));
    putBe16(comm, bits);
    // The rate is an 80-bit extended float. The exponent is 0x400D - 16383 = 14 and the mantissa's
    // top word is 0xAC44 = 44100 with its leading bit worth 2^14, which gives 44100 / 2 = 22050.
    putBe16(comm, 0x400D);  // 22050
    putBe32(comm, 0xAC440000);
    putBe32(comm, 0);
    Bytes body;
    putId(body, "AIFF");
    putId(body, "COMM");
    putBe32(body, 18);
    append(body, comm);
    putId(body, "SSND");
    // The 8 extra bytes are the offset and block size fields, written as zeros ahead of the
    // samples.
    putBe32(body, static_cast<uint32_t>(data.size() + 8));
    append(body, Bytes(8, 0));
    append(body, data);
    // Chunks start at even offsets. The pad byte is left out of the SSND size above but counted in
    // the FORM size below, which is taken from the finished body.
    if (data.size() & 1) body.push_back(0);
    Bytes b;
    putId(b, "FORM");
    putBe32(b, static_cast<uint32_t>(body.size()));
    append(b, body);
    return b;
}

TEST_F(SoxCrossCheck, FilesWeBuildReadTheSame) {
    const Bytes noise = noiseBytes(4000, 5);
    const Bytes codes = allCodesThenNoise(3000);
    struct Case {
        const char* name;
        const char* file;
        Bytes bytes;
        const char* soxType;  // sox options before the input file
        std::function<StreamRef(const std::string&)> open;
    };
    auto wav = [](const std::string& p) { return openWav(p); };
    auto aiff = [](const std::string& p) { return openAiff(p); };
    auto au = [](const std::string& p) { return openAu(p); };
    auto raw = [](int codec, uint8_t ch) {
        // Captures by copy, because the returned function outlives the parameters `codec` and
        // `ch`. The rate, channels and codec given here have to agree with the sox options in the
        // same table row, as raw data has no header to settle them.
        return [=](const std::string& p) { return openRaw(p, RawAudioSettings{8000, ch, codec}); };
    };
    const Case cases[] = {
        {"WAV 16-bit stereo", "a.wav",
         riffWave({riffChunk("fmt ", fmtBody(1, 2, 44100, 16)), riffChunk("data", noise)}), "",
         wav},
        {"WAV 8-bit mono", "b.wav",
         riffWave({riffChunk("fmt ", fmtBody(1, 1, 11025, 8)), riffChunk("data", noise)}), "", wav},
        {"AIFF 16-bit stereo", "c.aiff", aiffFile(2, 16, noise), "", aiff},
        {"AIFF 8-bit mono", "d.aiff", aiffFile(1, 8, noise), "", aiff},
        {"AU mu-law", "e.au", auFile(1, 8000, 1, codes), "", au},
        {"AU A-law", "f.au", auFile(27, 8000, 2, codes), "", au},
        {"AU 16-bit", "g.au", auFile(3, 16000, 2, noise), "", au},
        {"AU 8-bit", "h.au", auFile(2, 8000, 1, noise), "", au},
        {"raw mu-law", "i.raw", codes, "-t raw -r 8000 -c 1 -e mu-law", raw(1, 1)},
        {"raw A-law", "j.raw", codes, "-t raw -r 8000 -c 1 -e a-law", raw(2, 1)},
        {"raw 16-bit LE", "k.raw", noise, "-t raw -r 8000 -c 2 -e signed -b 16 -L", raw(3, 2)},
        {"raw 8-bit unsigned", "l.raw", noise, "-t raw -r 8000 -c 1 -e unsigned -b 8", raw(4, 1)},
        {"raw 8-bit signed", "m.raw", noise, "-t raw -r 8000 -c 1 -e signed -b 8", raw(5, 1)},
        {"raw 16-bit BE", "n.raw", noise, "-t raw -r 8000 -c 1 -e signed -b 16 -B", raw(6, 1)},
    };
    for (const auto& c : cases) {
        const std::string path = dir_ / c.file;
        writeFile(path, c.bytes);
        StreamRef s = c.open(path);
        ASSERT_EQ(s->errorCode(), StreamError::Ok) << c.name;
        const auto mine = ours16(*s);
        const auto theirs = soxDecode(std::string(c.soxType) + " " + path, dir_);
        // Has to stop the test on a mismatch, since the loop below indexes both vectors by the
        // length of one.
        ASSERT_EQ(mine.size(), theirs.size()) << c.name;
        size_t differ = 0;
        // Counts mismatches so that a broken format reports one line instead of thousands of
        // samples.
        for (size_t i = 0; i < mine.size(); ++i) differ += mine[i] != theirs[i];
        EXPECT_EQ(differ, 0u) << c.name << ": " << differ << " of " << mine.size()
                              << " samples differ";
    }
}

TEST_F(SoxCrossCheck, FilesSoxWritesReadTheSame) {
    const std::string src = dir_ / "src.wav";
    // The two channels carry different tones, so swapped channels would show up as differing
    // samples.
    ASSERT_EQ(run("sox -V1 -n -r 22050 -c 2 -b 16 " + src + " synth 0.5 sine 440 sine 660 gain -3"),
              0);
    struct Case {
        const char* name;
        const char* file;
        const char* options;
        std::function<StreamRef(const std::string&)> open;
    };
    const Case cases[] = {
        {"WAV", "o.wav", "", [](const std::string& p) { return openWav(p); }},
        {"WAV 8-bit", "o8.wav", "-b 8", [](const std::string& p) { return openWav(p); }},
        {"AIFF", "o.aiff", "", [](const std::string& p) { return openAiff(p); }},
        {"AIFF 8-bit", "o8.aif", "-b 8", [](const std::string& p) { return openAiff(p); }},
        {"AU 16-bit", "o.au", "", [](const std::string& p) { return openAu(p); }},
        {"AU mu-law", "u.au", "-e mu-law", [](const std::string& p) { return openAu(p); }},
        {"AU A-law", "al.au", "-e a-law", [](const std::string& p) { return openAu(p); }},
    };
    for (const auto& c : cases) {
        const std::string path = dir_ / c.file;
        // Options after the source apply to the output file. Both sides then decode this same
        // written file, so what was lost going to 8 bits or to mu-law is lost for both and cannot
        // make them differ.
        ASSERT_EQ(run("sox -V1 -D " + src + " " + c.options + " " + path), 0) << c.name;
        StreamRef s = c.open(path);
        ASSERT_EQ(s->errorCode(), StreamError::Ok) << c.name;
        EXPECT_EQ(s->sampleRate(), 22050) << c.name;
        EXPECT_EQ(s->channels(), 2) << c.name;
        const auto mine = ours16(*s);
        const auto theirs = soxDecode(path, dir_);
        EXPECT_EQ(mine, theirs) << c.name;
    }
}

TEST(ToastCrossCheck, GsmMatchesLibgsmApartFromTheOutputStage) {
    if (!haveTool("sox") || !haveTool("toast")) GTEST_SKIP() << "sox or toast is not installed";
    TempFolder dir;
    const std::string wav = dir / "speech.wav";
    const std::string gsm = dir / "speech.gsm";
    // A voice-like test signal: a sweeping tone with harmonics and some noise, 3 s.
    ASSERT_EQ(run("sox -V1 -n -r 8000 -c 1 -b 16 " + wav +
                  " synth 3 sawtooth 120-400 synth 3 whitenoise amod 0.3 gain -6"),
              0);
    ASSERT_EQ(run("sox -V1 " + wav + " " + gsm), 0);
    // -l asks for linear 16-bit samples. -c sends them to standard output and leaves the .gsm file
    // in place, which is read twice more below.
    ASSERT_EQ(run("toast -d -l -c " + gsm + " > " + (dir / "toast.s16")), 0);
    const auto theirs = readS16(dir / "toast.s16");
    StreamRef s = openGsm(gsm);
    ASSERT_EQ(s->errorCode(), StreamError::Ok);
    const auto mine = readAll(*s, 8192);
    ASSERT_EQ(mine.size(), theirs.size());
    // Three seconds at 8000 Hz is about 24000 samples; the bound keeps an empty or badly cut
    // decode from passing.
    ASSERT_GT(mine.size(), 20000u);

    // The standard's output is saturate(2 * msr) with its three low bits masked, msr being
    // de-emphasised with 28180/32768; ours is 32 * msr' with 880/1024 and no mask. Compare
    // ours / 16 with toast: the masked bits make up to 7 of difference, the coefficient
    // difference a small fraction of the level.
    double errPower = 0, sigPower = 0;
    int32_t maxDiff = 0;
    size_t beyondMask = 0;
    for (size_t i = 0; i < mine.size(); ++i) {
        const int32_t o = toPcm16Sample(mine[i]);
        const int32_t d = o - theirs[i];
        maxDiff = std::max(maxDiff, std::abs(d));
        // Masking rounds towards minus infinity, so by itself it leaves toast at or below our
        // value: 103 becomes 96 (d = 7) and -3 becomes -8 (d = 5). Anything outside 0..7 therefore
        // comes from the coefficients or from saturation. The count is printed, not asserted.
        beyondMask += (d < 0 || d > 7) ? 1 : 0;
        errPower += double(d) * d;
        sigPower += double(theirs[i]) * theirs[i];
    }
    // The floor on the error power keeps the division finite if the outputs agree exactly.
    const double snr = 10 * std::log10(sigPower / std::max(errPower, 1e-9));
    int32_t peak = 0;
    for (int16_t v : theirs) peak = std::max<int32_t>(peak, std::abs(v));
    std::printf(
        "gsm vs toast: %zu samples, toast peak %d, max |ours/16 - toast| %d, "
        "outside 0..7: %zu, SNR of the difference %.1f dB\n",
        mine.size(), peak, maxDiff, beyondMask, snr);
    EXPECT_GT(snr, 40);
    // Two percent of the peak for the coefficient difference, plus 8 for the mask: a peak of 16000
    // allows differences up to 327.
    EXPECT_LT(maxDiff, peak / 50 + 8);

    // The decoder itself is bit exact: its synthesis output through the standard's own
    // post-processing (de-emphasis 28180 in Q15, upscaling, masking) is toast's output.
    const Bytes frames = readFile(gsm);
    GsmDecoder dec;
    // The de-emphasis filter's memory runs across frame boundaries, so it lives outside the frame
    // loop; resetting it per frame would break the match from the second frame on.
    int16_t msr = 0;
    size_t exactDiffer = 0;
    for (size_t f = 0; f * kGsmFrameBytes < frames.size(); ++f) {
        std::array<int16_t, kGsmFrameSamples> sr{};
        dec.synthesize(GsmFrame::unpack(frames.data() + f * kGsmFrameBytes), sr);
        for (int k = 0; k < kGsmFrameSamples; ++k) {
            // Q15 multiplication with rounding: for msr = 1000 the product is 859.99, which
            // becomes 860 where plain truncation would give 859. An error of one here would feed
            // back into later samples.
            const int32_t t = (int32_t{msr} * 28180 + 16384) >> 15;
            msr = static_cast<int16_t>(
                std::clamp<int32_t>(sr[static_cast<size_t>(k)] + t, -32768, 32767));
            // Saturates before masking: msr = 20000 doubles to 40000, is held at 32767 and leaves
            // the mask as 32760. Masking first would let the 16-bit cast wrap the value to a
            // negative one.
            const int32_t up = std::clamp<int32_t>(2 * msr, -32768, 32767);
            const auto out = static_cast<int16_t>(up & 0xFFF8);
            exactDiffer += out != theirs[f * kGsmFrameSamples + static_cast<size_t>(k)];
        }
    }
    EXPECT_EQ(exactDiffer, 0u) << "samples where the standard post-processing differs from toast";
}

}  // namespace
}  // namespace aircaster
