// The decoder against libmpg123 (through the mpg123 program) on files made by lame and ffmpeg:
// every supported version, rate and channel mode, CBR and VBR, header frames, tags, a cut and
// a damaged file. Decoded 16-bit samples must agree to at least 96 dB PSNR once aligned.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/audio_pump.h"
#include "audio/mp3_stream.h"
#include "platform/platform_test_util.h"

namespace aircaster {
namespace {

constexpr double kRequiredPsnr = 96.0;
constexpr double kInputSeconds = 1.5;
constexpr int kMaxOffsetFrames = 3;  // decoders may differ by header frames they skip

using Pcm = std::vector<int16_t>;

bool haveTool(const char* name) {
    std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// A test signal with tones, a sweep, noise bursts (which make encoders switch to short
// blocks) and different content per channel (so middle/side coding has a side signal).
void writeTestWav(const std::string& path, int rate, int channels) {
    const int frames = static_cast<int>(rate * kInputSeconds);
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * channels);
    uint32_t noise = 12345;
    for (int i = 0; i < frames; ++i) {
        double t = static_cast<double>(i) / rate;
        double sweep =
            std::sin(2 * M_PI * (200 * t + 0.5 * (rate / 2.5 - 200) * t * t / kInputSeconds));
        noise = noise * 1664525u + 1013904223u;
        double n = (static_cast<int32_t>(noise) / 2147483648.0);
        bool burst = std::fmod(t, 0.4) < 0.03;
        double left =
            0.3 * sweep + 0.2 * std::sin(2 * M_PI * 440 * t) + (burst ? 0.35 * n : 0.02 * n);
        double right = 0.3 * std::sin(2 * M_PI * 660 * t) + 0.2 * sweep + (burst ? 0.3 * n : 0.0);
        pcm[static_cast<size_t>(i) * channels] = static_cast<int16_t>(left * 32767);
        if (channels == 2)
            pcm[static_cast<size_t>(i) * 2 + 1] = static_cast<int16_t>(right * 32767);
    }
    auto le32 = [](std::ofstream& f, uint32_t v) {
        for (int b = 0; b < 4; ++b) f.put(static_cast<char>(v >> (8 * b)));
    };
    auto le16 = [](std::ofstream& f, uint16_t v) {
        f.put(static_cast<char>(v));
        f.put(static_cast<char>(v >> 8));
    };
    std::ofstream f(path, std::ios::binary);
    const uint32_t dataBytes = static_cast<uint32_t>(pcm.size() * 2);
    f.write("RIFF", 4);
    le32(f, 36 + dataBytes);
    f.write("WAVEfmt ", 8);
    le32(f, 16);
    le16(f, 1);
    le16(f, static_cast<uint16_t>(channels));
    le32(f, static_cast<uint32_t>(rate));
    le32(f, static_cast<uint32_t>(rate * channels * 2));
    le16(f, static_cast<uint16_t>(channels * 2));
    le16(f, 16);
    f.write("data", 4);
    le32(f, dataBytes);
    f.write(reinterpret_cast<const char*>(pcm.data()), dataBytes);
}

Pcm readRaw(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    Pcm pcm(bytes.size() / 2);
    std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
    return pcm;
}

struct Decoded {
    Pcm pcm;
    int channels = 0;
    int32_t estimate = 0;  // length right after opening
    int32_t exact = 0;     // length once read to the end
};

Decoded decodeOurs(const std::string& path) {
    Decoded d;
    StreamRef s = openMp3(path);
    EXPECT_EQ(s->errorCode(), StreamError::Ok) << path;
    d.channels = s->channels();
    d.estimate = s->length();
    pumpStream(*s, [&](const int32_t* samples, int32_t frames) {
        for (size_t i = 0; i < static_cast<size_t>(frames) * d.channels; ++i) {
            d.pcm.push_back(toPcm16Sample(samples[i]));
        }
        return true;
    });
    d.exact = s->length();
    return d;
}

struct Alignment {
    int offsetFrames = 0;  // our output runs this many decoder frames ahead of the reference
    double psnr = 0;
    int64_t compared = 0;
};

// Best alignment of ours against ref over reference frames [from, to).
Alignment align(const Pcm& ours, const Pcm& ref, int channels, int spf, int64_t from, int64_t to) {
    Alignment best;
    best.psnr = -1;
    for (int off = -kMaxOffsetFrames; off <= kMaxOffsetFrames; ++off) {
        const int64_t shift = int64_t{off} * spf;
        double sum = 0;
        int64_t n = 0;
        for (int64_t i = from; i < to; ++i) {
            const int64_t j = i + shift;
            if (j < 0 || (j + 1) * channels > static_cast<int64_t>(ours.size())) continue;
            if ((i + 1) * channels > static_cast<int64_t>(ref.size())) break;
            for (int c = 0; c < channels; ++c) {
                double diff = ours[static_cast<size_t>(j * channels + c)] -
                              ref[static_cast<size_t>(i * channels + c)];
                sum += diff * diff;
            }
            ++n;
        }
        if (n < (to - from) * 8 / 10) continue;
        double rms = std::sqrt(sum / (static_cast<double>(n) * channels));
        double psnr = rms > 0 ? 20 * std::log10(32767.0 / rms) : 200.0;
        if (psnr > best.psnr) best = {off, psnr, n};
    }
    return best;
}

enum class Damage { None, CutMidFrame, DamagedFrames };

struct Case {
    const char* name;
    const char* encoder;  // "lame" or "ffmpeg"
    const char* options;
    int rate;
    int channels;
    bool frameCount;  // a Xing or Info frame count: the estimate is exact
    Damage damage = Damage::None;
};

const Case kCases[] = {
    {"mpeg1-32k-joint-96", "lame", "-b 96", 32000, 2, true},
    {"mpeg1-44k-stereo-160", "lame", "-m s -b 160", 44100, 2, true},
    {"mpeg1-44k-joint-128", "lame", "-m j -b 128", 44100, 2, true},
    {"mpeg1-48k-joint-192", "lame", "-b 192", 48000, 2, true},
    {"mpeg1-44k-mono-64", "lame", "-b 64", 44100, 1, true},
    {"mpeg1-44k-vbr-xing", "lame", "-V 2", 44100, 2, true},
    {"mpeg2-16k-mono-32", "lame", "-b 32", 16000, 1, true},
    {"mpeg2-22k-joint-64", "lame", "-b 64", 22050, 2, true},
    {"mpeg2-24k-stereo-64", "lame", "-m s -b 64", 24000, 2, true},
    {"mpeg2-24k-mono-vbr-xing", "lame", "-V 4", 24000, 1, true},
    {"mpeg25-8k-mono-16", "lame", "-b 16", 8000, 1, true},
    {"mpeg25-11k-joint-24", "lame", "-b 24", 11025, 2, true},
    {"mpeg25-12k-mono-24", "lame", "-b 24", 12000, 1, true},
    {"ffmpeg-id3v2-44k-128", "ffmpeg", "-b:a 128k -metadata title=Aircaster", 44100, 2, true},
    {"ffmpeg-vbr-22k", "ffmpeg", "-q:a 4", 22050, 2, true},
    {"cut-mid-frame-44k", "lame", "-b 128", 44100, 2, true, Damage::CutMidFrame},
    {"damaged-frames-44k", "lame", "-b 128", 44100, 2, true, Damage::DamagedFrames},
};

class Mp3Accuracy : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        for (const char* tool : {"lame", "ffmpeg", "mpg123"}) {
            ASSERT_TRUE(haveTool(tool)) << tool << " is missing: tools/install-deps.sh installs it";
        }
    }
    testing::TempFolder dir_;
};

// Byte offsets of the frame headers of a well-formed file (no leading tag).
std::vector<size_t> frameOffsets(const std::vector<char>& bytes) {
    std::vector<size_t> offsets;
    size_t pos = 0;
    while (pos + 4 <= bytes.size()) {
        uint32_t w = (uint32_t{static_cast<uint8_t>(bytes[pos])} << 24) |
                     (uint32_t{static_cast<uint8_t>(bytes[pos + 1])} << 16) |
                     (uint32_t{static_cast<uint8_t>(bytes[pos + 2])} << 8) |
                     static_cast<uint8_t>(bytes[pos + 3]);
        if (!mp3::isCandidateHeader(w)) break;
        offsets.push_back(pos);
        pos += static_cast<size_t>(mp3::parseFrameHeader(w).frameBytes);
    }
    return offsets;
}

TEST_P(Mp3Accuracy, AgreesWithLibmpg123) {
    const Case& c = GetParam();
    const std::string wav = dir_ / "in.wav";
    const std::string mp3 = dir_ / "in.mp3";
    const std::string ref = dir_ / "ref.raw";
    writeTestWav(wav, c.rate, c.channels);
    std::string encode =
        std::string(c.encoder) == "lame"
            ? "lame --quiet " + std::string(c.options) + " '" + wav + "' '" + mp3 + "'"
            : "ffmpeg -v error -y -i '" + wav + "' -c:a libmp3lame " + c.options + " '" + mp3 + "'";
    ASSERT_EQ(std::system(encode.c_str()), 0) << encode;

    const int spf = c.rate >= 32000 ? 1152 : 576;
    std::vector<size_t> frames;
    if (c.damage != Damage::None) {
        std::ifstream in(mp3, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        in.close();
        frames = frameOffsets(bytes);
        ASSERT_GT(frames.size(), 40u);
        if (c.damage == Damage::CutMidFrame) {
            size_t f = frames.size() * 2 / 3;
            bytes.resize(frames[f] + (frames[f + 1] - frames[f]) / 2);
        } else {
            // Frame 20 loses its sync word; 100 bytes of frame 30's main data are wiped.
            bytes[frames[20]] = 0;
            bytes[frames[20] + 1] = 0;
            for (size_t i = frames[30] + 60; i < frames[30] + 160; ++i) bytes[i] = 0;
        }
        std::ofstream(mp3, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // Through a pipe: mpg123 writing to a regular file loses output after a damaged frame.
    std::string decode =
        "mpg123 -q --no-gapless -s '" + mp3 + "' 2>/dev/null | cat > '" + ref + "'";
    ASSERT_EQ(std::system(decode.c_str()), 0) << decode;
    const Pcm theirs = readRaw(ref);
    const Decoded ours = decodeOurs(mp3);
    ASSERT_EQ(ours.channels, c.channels);
    const int64_t refFrames = static_cast<int64_t>(theirs.size()) / c.channels;
    ASSERT_GT(refFrames, spf * 10);

    std::vector<Alignment> parts;
    if (c.damage == Damage::DamagedFrames) {
        parts.push_back(align(ours.pcm, theirs, c.channels, spf, 0, int64_t{18} * spf));
        parts.push_back(align(ours.pcm, theirs, c.channels, spf, int64_t{36} * spf, refFrames));
    } else {
        parts.push_back(align(ours.pcm, theirs, c.channels, spf, 0, refFrames));
    }
    for (const Alignment& a : parts) {
        std::printf(
            "[ mp3 psnr ] %-24s %7.2f dB  offset %+d frames  estimate %d  exact %d  mpg123 %lld\n",
            c.name, a.psnr, a.offsetFrames, ours.estimate, ours.exact,
            static_cast<long long>(refFrames));
        EXPECT_GE(a.psnr, kRequiredPsnr);
    }
    EXPECT_EQ(static_cast<int64_t>(ours.pcm.size()) / c.channels, ours.exact);
    if (c.damage == Damage::None) {
        // The same frames: neither decoder plays the header frame.
        for (const Alignment& a : parts) EXPECT_EQ(a.offsetFrames, 0);
        EXPECT_EQ(ours.exact, refFrames);
    }
    if (c.damage != Damage::None) {
        // The header's frame count describes the file before the damage.
        EXPECT_GE(ours.estimate, ours.exact);
    } else if (c.frameCount) {
        EXPECT_EQ(ours.estimate, ours.exact);
    } else {
        EXPECT_LE(std::abs(ours.estimate - ours.exact), 2 * spf);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, Mp3Accuracy, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return n;
                         });

// Seeking lands on the frame a continuous decode delivers at the same position, whether the
// target is within the first four frames or further in.
TEST(Mp3Seek, MatchesContinuousDecoding) {
    if (!haveTool("lame")) GTEST_SKIP() << "needs lame";
    testing::TempFolder dir;
    const std::string wav = dir / "in.wav";
    const std::string mp3 = dir / "in.mp3";
    writeTestWav(wav, 44100, 2);
    ASSERT_EQ(std::system(("lame --quiet -t -b 128 '" + wav + "' '" + mp3 + "'").c_str()), 0);
    const Decoded whole = decodeOurs(mp3);
    for (int32_t target : {0, 3000, 40000, 40000 + 1152 * 5 + 17}) {
        SCOPED_TRACE(target);
        StreamRef s = openMp3(mp3);
        s->seek(target);
        EXPECT_EQ(s->position(), target);
        std::vector<int32_t> buf(2 * 3000);
        s->read(buf.data(), 3000);
        int mismatches = 0;
        for (size_t i = 0; i < buf.size(); ++i) {
            mismatches += toPcm16Sample(buf[i]) != whole.pcm[static_cast<size_t>(target) * 2 + i];
        }
        EXPECT_EQ(mismatches, 0);
    }
}

}  // namespace
}  // namespace aircaster
