// The decoder against libmpg123 (through the mpg123 program) on files made by lame and ffmpeg:
// every supported version, rate and channel mode, CBR and VBR with and without header frames,
// tags of a megabyte, crafted frame counts, a cut and a damaged file. Decoded 16-bit samples
// must agree to at least 96 dB PSNR once aligned, and the frame counts must agree.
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
#include "audio/mp3/mp3_stream.h"
#include "testing/temp_folder.h"
#include "testing/wait_until.h"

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

// How the test signal runs: whole, or only after or before a stretch of silence. Either
// stretch makes the first frames of a VBR file a poor guess at the bitrate of the whole.
enum class Signal { Mixed, LoudStart, QuietStart };
constexpr double kLoudStartSeconds = 0.4;
constexpr double kQuietStartSeconds = 0.5;

// A test signal with tones, a sweep, noise bursts (which make encoders switch to short
// blocks) and different content per channel (so middle/side coding has a side signal).
void writeTestWav(const std::string& path, int rate, int channels, Signal signal = Signal::Mixed) {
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
        if ((signal == Signal::LoudStart && t >= kLoudStartSeconds) ||
            (signal == Signal::QuietStart && t < kQuietStartSeconds)) {
            left = right = 0;
        }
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
    for (size_t i = 0; i < pcm.size(); ++i) {
        pcm[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | (bytes[2 * i + 1] << 8));
    }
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

enum class Damage {
    None,
    CutMidFrame,
    DamagedFrames,
    CountHuge,  // the Xing frame count set to 0x7FFFFFFF
    CountOne,   // the Xing frame count set to 1
};

// Tags the test adds: an ID3v2 tag of 1 MB (padding, or a picture of random bytes) in front and
// an ID3v1 tag at the end.
enum class Tags { None, Padding, Picture };
constexpr size_t kBigTagBytes = 1 << 20;

// What the length reported right after opening must be.
enum class Estimate {
    Exact,  // from a Xing or Info frame count
    Near,   // from the first frames' bitrate, of a constant-bitrate file: within two frames
    Any,    // from the first frames' bitrate, of a VBR file: only the final length counts
};

struct Case {
    const char* name;
    const char* encoder;  // "lame" or "ffmpeg"
    const char* options;
    int rate;
    int channels;
    Estimate estimate = Estimate::Exact;
    Damage damage = Damage::None;
    Signal signal = Signal::Mixed;
    Tags tags = Tags::None;
};

const Case kCases[] = {
    {"mpeg1-32k-joint-96", "lame", "-b 96", 32000, 2},
    {"mpeg1-44k-stereo-160", "lame", "-m s -b 160", 44100, 2},
    {"mpeg1-44k-joint-128", "lame", "-m j -b 128", 44100, 2},
    {"mpeg1-48k-joint-192", "lame", "-b 192", 48000, 2},
    {"mpeg1-44k-mono-64", "lame", "-b 64", 44100, 1},
    {"mpeg1-44k-vbr-xing", "lame", "-V 2", 44100, 2},
    {"mpeg2-16k-mono-32", "lame", "-b 32", 16000, 1},
    {"mpeg2-22k-joint-64", "lame", "-b 64", 22050, 2},
    {"mpeg2-24k-stereo-64", "lame", "-m s -b 64", 24000, 2},
    {"mpeg2-24k-mono-vbr-xing", "lame", "-V 4", 24000, 1},
    {"mpeg25-8k-mono-16", "lame", "-b 16", 8000, 1},
    {"mpeg25-11k-joint-24", "lame", "-b 24", 11025, 2},
    {"mpeg25-12k-mono-24", "lame", "-b 24", 12000, 1},
    {"ffmpeg-id3v2-44k-128", "ffmpeg", "-b:a 128k -metadata title=Aircaster", 44100, 2},
    {"ffmpeg-vbr-22k", "ffmpeg", "-q:a 4", 22050, 2},
    {"cut-mid-frame-44k", "lame", "-b 128", 44100, 2, Estimate::Exact, Damage::CutMidFrame},
    {"damaged-frames-44k", "lame", "-b 128", 44100, 2, Estimate::Exact, Damage::DamagedFrames},
    {"cbr-no-header-44k", "lame", "-t -b 128", 44100, 2, Estimate::Near},
    {"vbr-no-header-44k", "lame", "-t -V 2", 44100, 2, Estimate::Any},
    {"vbr-no-header-loud-start", "lame", "-t -V 2", 44100, 2, Estimate::Any, Damage::None,
     Signal::LoudStart},
    {"vbr-no-header-quiet-start", "lame", "-t -V 2", 44100, 2, Estimate::Any, Damage::None,
     Signal::QuietStart},
    {"vbr-no-header-8k-mono", "lame", "-t -V 6", 8000, 1, Estimate::Any},
    {"id3v2-padding-1mb-id3v1", "lame", "-t -b 128", 44100, 2, Estimate::Near, Damage::None,
     Signal::Mixed, Tags::Padding},
    {"id3v2-picture-1mb-id3v1", "lame", "-b 128", 44100, 2, Estimate::Exact, Damage::None,
     Signal::Mixed, Tags::Picture},
    {"xing-count-huge", "lame", "-V 2", 44100, 2, Estimate::Exact, Damage::CountHuge},
    {"xing-count-one", "lame", "-V 2", 44100, 2, Estimate::Exact, Damage::CountOne},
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

std::vector<char> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const std::vector<char>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// An ID3v2.3 tag of kBigTagBytes: a title frame, then zero padding.
std::vector<char> paddingTag() {
    std::vector<char> tag(kBigTagBytes, 0);
    const size_t size = kBigTagBytes - 10;
    const char head[] = {'I', 'D', '3', 3, 0, 0};
    std::copy(head, head + 6, tag.begin());
    for (int i = 0; i < 4; ++i) tag[6 + i] = static_cast<char>((size >> (21 - 7 * i)) & 0x7F);
    const char title[] = "TIT2\0\0\0\x0A\0\0\0Aircaster";
    std::copy(title, title + sizeof title - 1, tag.begin() + 10);
    return tag;
}

// Random bytes behind a JPEG signature, which lame then embeds as the cover picture: full of
// words that look like frame headers.
void writePicture(const std::string& path) {
    std::vector<char> picture(kBigTagBytes);
    uint32_t x = 987654321;
    for (char& b : picture) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<char>(x >> 24);
    }
    const char jpeg[] = {'\xFF', '\xD8', '\xFF', '\xE0'};
    std::copy(jpeg, jpeg + 4, picture.begin());
    writeBytes(path, picture);
}

// Sets the frame count of the file's Xing header.
void setXingCount(std::vector<char>& bytes, uint32_t count) {
    const std::string head(bytes.data(), std::min<size_t>(bytes.size(), 64));
    const size_t at = head.find("Xing");
    ASSERT_NE(at, std::string::npos);
    ASSERT_NE(bytes[at + 7] & 1, 0);  // the flags say a count follows
    for (int i = 0; i < 4; ++i) bytes[at + 8 + i] = static_cast<char>(count >> (24 - 8 * i));
}

TEST_P(Mp3Accuracy, AgreesWithLibmpg123) {
    const Case& c = GetParam();
    const std::string wav = dir_ / "in.wav";
    const std::string mp3 = dir_ / "in.mp3";
    const std::string ref = dir_ / "ref.raw";
    writeTestWav(wav, c.rate, c.channels, c.signal);
    std::string options = c.options;
    if (c.tags == Tags::Padding) options += " --id3v1-only --tt Aircaster";
    if (c.tags == Tags::Picture) {
        const std::string cover = dir_ / "cover.jpg";
        writePicture(cover);
        options += " --tt Aircaster --ti '" + cover + "'";
    }
    std::string encode =
        std::string(c.encoder) == "lame"
            ? "lame --quiet " + options + " '" + wav + "' '" + mp3 + "'"
            : "ffmpeg -v error -y -i '" + wav + "' -c:a libmp3lame " + options + " '" + mp3 + "'";
    ASSERT_EQ(std::system(encode.c_str()), 0) << encode;

    const int spf = c.rate >= 32000 ? 1152 : 576;
    std::vector<char> bytes = readBytes(mp3);
    if (c.tags == Tags::Padding) {
        const std::vector<char> tag = paddingTag();
        bytes.insert(bytes.begin(), tag.begin(), tag.end());
    }
    if (c.tags != Tags::None) {
        ASSERT_GT(bytes.size(), kBigTagBytes);
        ASSERT_EQ(std::string(bytes.end() - 128, bytes.end() - 125), "TAG");
    }
    if (c.damage == Damage::CutMidFrame || c.damage == Damage::DamagedFrames) {
        std::vector<size_t> frames = frameOffsets(bytes);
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
    }
    writeBytes(mp3, bytes);
    // Through a pipe: mpg123 writing to a regular file loses output after a damaged frame.
    std::string decode =
        "mpg123 -q --no-gapless -s '" + mp3 + "' 2>/dev/null | cat > '" + ref + "'";
    ASSERT_EQ(std::system(decode.c_str()), 0) << decode;
    // A crafted count after the reference is made: the audio stays what it was.
    if (c.damage == Damage::CountHuge || c.damage == Damage::CountOne) {
        setXingCount(bytes, c.damage == Damage::CountHuge ? 0x7FFFFFFF : 1);
        writeBytes(mp3, bytes);
    }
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
            "[ mp3 psnr ] %-26s %7.2f dB  offset %+d frames  estimate %d  exact %d  mpg123 %lld\n",
            c.name, a.psnr, a.offsetFrames, ours.estimate, ours.exact,
            static_cast<long long>(refFrames));
        EXPECT_GE(a.psnr, kRequiredPsnr);
    }
    EXPECT_EQ(static_cast<int64_t>(ours.pcm.size()) / c.channels, ours.exact);
    if (c.damage != Damage::CutMidFrame && c.damage != Damage::DamagedFrames) {
        // The same frames: neither decoder plays the header frame, both play to the end.
        for (const Alignment& a : parts) EXPECT_EQ(a.offsetFrames, 0);
        EXPECT_EQ(ours.exact, refFrames);
    }
    switch (c.damage) {
        case Damage::CutMidFrame:
        case Damage::DamagedFrames:
            // The header's frame count describes the file before the damage.
            EXPECT_GE(ours.estimate, ours.exact);
            break;
        case Damage::CountHuge: {
            // No more than the file could hold at 32 kbit/s.
            const int64_t shortestFrame = 144 * 32000 / c.rate;
            EXPECT_LE(ours.estimate, static_cast<int64_t>(bytes.size()) / shortestFrame * spf);
            break;
        }
        case Damage::CountOne:
            EXPECT_EQ(ours.estimate, spf);
            break;
        case Damage::None:
            if (c.estimate == Estimate::Exact) {
                EXPECT_EQ(ours.estimate, ours.exact);
            } else if (c.estimate == Estimate::Near) {
                EXPECT_LE(std::abs(ours.estimate - ours.exact), 2 * spf);
            }
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, Mp3Accuracy, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return n;
                         });

// Files that libmpg123 plays and this decoder does not, or barely: a free-format stream (no
// header gives its frame size) is refused rather than searched for false headers, and a VBR
// file cut inside its header frame claims no more than its 229 bytes can hold.
TEST(Mp3RealFiles, FreeFormatAndAFileCutInsideItsHeaderFrame) {
    for (const char* tool : {"lame", "mpg123"}) ASSERT_TRUE(haveTool(tool)) << tool;
    testing::TempFolder dir;
    const std::string wav = dir / "in.wav";
    writeTestWav(wav, 44100, 2);
    const std::string free = dir / "free.mp3";
    const std::string vbr = dir / "vbr.mp3";
    ASSERT_EQ(
        std::system(("lame --quiet --freeformat -b 640 '" + wav + "' '" + free + "'").c_str()), 0);
    ASSERT_EQ(std::system(("lame --quiet -V 2 '" + wav + "' '" + vbr + "'").c_str()), 0);
    const std::string ref = dir / "ref.raw";
    ASSERT_EQ(std::system(("mpg123 -q -s '" + free + "' > '" + ref + "' 2>/dev/null").c_str()), 0);
    ASSERT_GT(readRaw(ref).size(), 44100u);  // a real stream, which libmpg123 plays
    EXPECT_EQ(openMp3(free)->errorCode(), StreamError::Corrupt);

    std::vector<char> bytes = readBytes(vbr);
    bytes.resize(229);
    writeBytes(vbr, bytes);
    StreamRef s = openMp3(vbr);
    ASSERT_EQ(s->errorCode(), StreamError::Ok);
    EXPECT_LE(s->length(), 2 * 1152);  // 229 bytes hold two frames of 32 kbit/s at most
    const Decoded ours = decodeOurs(vbr);
    ASSERT_EQ(std::system(("mpg123 -q -s '" + vbr + "' > '" + ref + "' 2>/dev/null").c_str()), 0);
    EXPECT_EQ(ours.pcm.size(), readRaw(ref).size());
}

// Seeking lands on the frame a continuous decode delivers at the same position, whether the
// target is within the first four frames or further in, and whether or not a large tag comes
// before the audio.
TEST(Mp3Seek, MatchesContinuousDecoding) {
    ASSERT_TRUE(haveTool("lame"));
    testing::TempFolder dir;
    const std::string wav = dir / "in.wav";
    const std::string mp3 = dir / "in.mp3";
    writeTestWav(wav, 44100, 2);
    ASSERT_EQ(std::system(("lame --quiet -t -b 128 '" + wav + "' '" + mp3 + "'").c_str()), 0);
    for (bool tagged : {false, true}) {
        SCOPED_TRACE(tagged ? "after a 1 MB tag" : "no tag");
        if (tagged) {
            std::vector<char> bytes = paddingTag();
            const std::vector<char> audio = readBytes(mp3);
            bytes.insert(bytes.end(), audio.begin(), audio.end());
            writeBytes(mp3, bytes);
        }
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
                mismatches +=
                    toPcm16Sample(buf[i]) != whole.pcm[static_cast<size_t>(target) * 2 + i];
            }
            EXPECT_EQ(mismatches, 0);
        }
    }
}

}  // namespace
}  // namespace aircaster
