#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "audio/audio_test_support.h"
#include "audio/formats/codec_stream.h"
#include "audio/formats/wav_reader.h"

namespace aircaster {
namespace {

using namespace test;

// A two-tone source: 440 Hz on the left, 660 Hz on the right (mono: the left).
std::vector<int16_t> tones(int rate, int channels, int frames) {
    std::vector<int16_t> v;
    v.reserve(static_cast<size_t>(frames) * channels);
    for (int f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            const double hz = c == 0 ? 440.0 : 660.0;
            v.push_back(static_cast<int16_t>(
                std::lround(9000 * std::sin(2 * std::numbers::pi * hz * f / rate))));
        }
    }
    return v;
}

std::string q(const std::string& s) {
    return "'" + s + "'";
}

// What ffmpeg itself decodes `path` to, as 16-bit samples at the given rate and channels.
std::vector<int16_t> ffmpegDecode(const std::string& path, int rate, int channels,
                                  const std::string& out) {
    const int r = run("ffmpeg -v error -y -i " + q(path) + " -f s16le -ac " +
                      std::to_string(channels) + " -ar " + std::to_string(rate) + " " + q(out));
    EXPECT_EQ(r, 0) << path;
    return readS16(out);
}

std::vector<int16_t> to16(const std::vector<int32_t>& x) {
    std::vector<int16_t> v(x.size());
    for (size_t i = 0; i < x.size(); ++i) v[i] = toPcm16Sample(x[i]);
    return v;
}

int maxDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b, size_t from,
                  size_t count) {
    int worst = 0;
    for (size_t i = from; i < from + count && i < a.size() && i < b.size(); ++i)
        worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

// The lag (in frames, within +-range) at which `got` matches `ref` from frame `at` best,
// and the largest difference there.
std::pair<int, int> bestLag(const std::vector<int16_t>& ref, const std::vector<int16_t>& got,
                            int channels, int at, int count, int range) {
    std::pair<int, int> best{0, 1 << 30};
    for (int lag = -range; lag <= range; ++lag) {
        const int start = at + lag;
        if (start < 0) continue;
        int worst = 0;
        for (int i = 0; i < count * channels && worst < best.second; ++i) {
            const size_t r = static_cast<size_t>(start) * channels + i;
            if (r >= ref.size()) break;
            worst = std::max(worst, std::abs(ref[r] - got[static_cast<size_t>(i)]));
        }
        if (worst < best.second) best = {lag, worst};
    }
    return best;
}

struct Fixtures {
    TempFolder dir;
    std::string source(int rate, int channels, int frames) {
        const std::string path =
            (dir / "src-" + std::to_string(rate) + "-" + std::to_string(channels) + ".raw");
        writeFile(path, pcm16Le(tones(rate, channels, frames)));
        return path;
    }
};

// A WAV with a plain (not extensible) header of `tag` and `bits` around ffmpeg's raw
// encoding of the source in `rawFormat`.
Bytes plainWav(Fixtures& fx, uint16_t tag, int bits, const std::string& rawFormat, int rate,
               int channels, int frames) {
    const std::string raw = fx.dir / "enc." + rawFormat;
    EXPECT_EQ(run("ffmpeg -v error -y -f s16le -ar " + std::to_string(rate) + " -ac " +
                  std::to_string(channels) + " -i " + q(fx.source(rate, channels, frames)) +
                  " -f " + rawFormat + " " + q(raw)),
              0);
    return riffWave(
        {riffChunk("fmt ", fmtBody(tag, static_cast<uint16_t>(channels),
                                   static_cast<uint32_t>(rate), static_cast<uint16_t>(bits))),
         riffChunk("data", readFile(raw))});
}

struct Case {
    const char* name;
    // A command that writes "$OUT" from the 16-bit raw source "$IN" (rate $R, channels $C),
    // or empty for a plain header around ffmpeg's raw output.
    const char* command;
    int rate;
    int channels;
    uint16_t tag;  // the format tag the file must carry
    int tolerance;
    // Blocks decode independently: a seek lands exactly and decodes exactly.
    bool exactSeek;
    const char* rawFormat = nullptr;
    int bits = 0;
};

constexpr const char* kFfmpeg = "ffmpeg -v error -y -f s16le -ar $R -ac $C -i $IN ";

TEST(CodecStream, DecodesEveryCoveredFormatLikeFfmpeg) {
    if (!haveTool("ffmpeg") || !haveTool("sox")) GTEST_SKIP() << "needs ffmpeg and sox";
    const std::string ff = kFfmpeg;
    const std::string soxIn = "sox -t raw -r $R -c $C -e signed -b 16 -L $IN ";
    const std::vector<std::pair<Case, std::string>> cases = {
        {{"IMA ADPCM", "", 22050, 2, 0x11, 0, true}, ff + "-c:a adpcm_ima_wav $OUT"},
        {{"IMA ADPCM (sox)", "", 8000, 1, 0x11, 0, true}, soxIn + "-e ima-adpcm $OUT"},
        {{"MS ADPCM", "", 22050, 2, 0x02, 0, true}, ff + "-c:a adpcm_ms $OUT"},
        {{"MS ADPCM (sox)", "", 11025, 1, 0x02, 0, true}, soxIn + "-e ms-adpcm $OUT"},
        {{"GSM 6.10", "", 8000, 1, 0x31, 0, false}, ff + "-c:a libgsm_ms $OUT"},
        {{"GSM 6.10 (sox)", "", 8000, 1, 0x31, 0, false}, soxIn + "-e gsm-full-rate $OUT"},
        {{"mu-law", "", 8000, 1, 0x07, 0, true}, ff + "-c:a pcm_mulaw $OUT"},
        {{"A-law", "", 8000, 2, 0x06, 0, true}, ff + "-c:a pcm_alaw $OUT"},
        {{"MP3 in WAV", "", 44100, 2, 0x55, 1, false}, ff + "-c:a libmp3lame -b:a 128k $OUT"},
        {{"MP2 in WAV", "", 32000, 1, 0x50, 1, false}, ff + "-c:a mp2 -b:a 64k $OUT"},
        {{"extensible 24-bit", "", 44100, 2, 0xFFFE, 0, true}, ff + "-c:a pcm_s24le $OUT"},
        {{"extensible float", "", 48000, 2, 0xFFFE, 1, true}, ff + "-c:a pcm_f32le $OUT"},
        {{"extensible 16-bit 6 channels", "", 16000, 6, 0xFFFE, 0, true},
         ff + "-c:a pcm_s16le $OUT"},
        {{"24-bit PCM", "", 44100, 2, 1, 0, true, "s24le", 24}, ""},
        {{"32-bit PCM", "", 22050, 1, 1, 0, true, "s32le", 32}, ""},
        {{"IEEE float", "", 44100, 2, 3, 1, true, "f32le", 32}, ""},
        {{"IEEE double", "", 16000, 1, 3, 1, true, "f64le", 64}, ""},
    };
    Fixtures fx;
    for (const auto& [c, command] : cases) {
        SCOPED_TRACE(c.name);
        const int frames = c.rate * 3 / 2;
        const std::string wav = fx.dir / "case.wav";
        if (c.rawFormat) {
            writeFile(wav, plainWav(fx, c.tag, c.bits, c.rawFormat, c.rate, c.channels, frames));
        } else {
            std::string cmd = command;
            auto put = [&](const std::string& key, const std::string& value) {
                for (size_t at; (at = cmd.find(key)) != std::string::npos;)
                    cmd.replace(at, key.size(), value);
            };
            put("$IN", q(fx.source(c.rate, c.channels, frames)));
            put("$OUT", q(wav));
            put("$R", std::to_string(c.rate));
            put("$C", std::to_string(c.channels));
            ASSERT_EQ(run(cmd), 0) << cmd;
        }
        ASSERT_EQ(le16(readFile(wav).data() + 20), c.tag);
        const auto ref = ffmpegDecode(wav, c.rate, c.channels, fx.dir / "ref.raw");
        const int64_t refFrames = static_cast<int64_t>(ref.size()) / c.channels;
        ASSERT_GT(refFrames, c.rate);

        StreamRef s = openWav(wav);
        ASSERT_EQ(s->errorCode(), StreamError::Ok);
        EXPECT_EQ(s->sampleRate(), c.rate);
        EXPECT_EQ(s->channels(), c.channels);
        // Before the end is found the length is an estimate at the average byte rate.
        if (c.exactSeek) {
            EXPECT_NEAR(s->length(), refFrames, refFrames * 0.02);
        }

        // Past the end: the rest is zeros, and the length is now exact.
        const auto got = to16(readFrames(*s, refFrames + 5000, 777));
        EXPECT_EQ(s->length(), refFrames);
        EXPECT_LE(maxDifference(ref, got, 0, ref.size()), c.tolerance);
        EXPECT_EQ(maxDifference(got, std::vector<int16_t>(got.size(), 0), ref.size(),
                                got.size() - ref.size()),
                  0);

        // Back to the start: the codec starts afresh and gives the same samples.
        s->seek(0);
        EXPECT_EQ(to16(readFrames(*s, refFrames, 4096)),
                  std::vector<int16_t>(got.begin(), got.begin() + static_cast<long>(ref.size())));

        // Into the middle.
        const int target = static_cast<int>(refFrames * 3 / 5);
        s->seek(target);
        EXPECT_EQ(s->position(), target);
        const int count = 3000;
        const auto after = to16(readFrames(*s, count));
        EXPECT_EQ(s->position(), target + count);
        if (c.exactSeek) {
            EXPECT_EQ(after, std::vector<int16_t>(ref.begin() + target * c.channels,
                                                  ref.begin() + (target + count) * c.channels));
        } else {
            // Frame codecs start again at a frame near the estimate; after two frames of
            // settling the samples match ffmpeg's at a small lag.
            const int settle = 1200;
            const std::vector<int16_t> tail(after.begin() + settle * c.channels, after.end());
            const auto [lag, worst] =
                bestLag(ref, tail, c.channels, target + settle, count - settle, 1200);
            EXPECT_LE(std::abs(lag), 1200);
            EXPECT_LE(worst, 64) << "lag " << lag;
        }
    }
}

// A format record for hand-made files.
Bytes formatRecord(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                   const Bytes& extra) {
    Bytes b = fmtBody(tag, channels, rate, bits);
    putLe16(b, static_cast<uint32_t>(extra.size()));
    append(b, extra);
    return b;
}

Bytes extensibleExtra(uint32_t subTag, bool standardGuid) {
    Bytes e;
    putLe16(e, 16);  // valid bits
    putLe32(e, 3);   // channel mask
    putLe32(e, subTag);
    const uint8_t tail[12] = {0x00, 0x00, 0x10, 0x00,
                              0x80, 0x00, 0x00, 0xAA,
                              0x00, 0x38, 0x9B, standardGuid ? uint8_t{0x71} : uint8_t{0x72}};
    for (uint8_t x : tail) e.push_back(x);
    return e;
}

TEST(CodecStream, FormatsWithoutDecoderReportCodecMissing) {
    struct Missing {
        const char* name;
        Bytes fmt;
    };
    const Missing cases[] = {
        {"unknown tag", formatRecord(0x9999, 1, 8000, 4, {})},
        {"float of 24 bits", formatRecord(3, 1, 8000, 24, {})},
        {"PCM of 40 bits", formatRecord(1, 1, 8000, 40, {})},
        {"extensible without its extra bytes", formatRecord(0xFFFE, 2, 8000, 16, {})},
        {"extensible with a foreign GUID",
         formatRecord(0xFFFE, 2, 8000, 16, extensibleExtra(1, false))},
        {"extensible naming an unknown tag",
         formatRecord(0xFFFE, 2, 8000, 16, extensibleExtra(0x9999, true))},
    };
    TempFolder dir;
    for (const auto& c : cases) {
        writeFile(dir / "x.wav",
                  riffWave({riffChunk("fmt ", c.fmt), riffChunk("data", Bytes(4000, 0x55))}));
        StreamRef s = openWav(dir / "x.wav");
        EXPECT_EQ(s->errorCode(), StreamError::CodecMissing) << c.name;
        // Still a well-behaved stream: zeros, no length.
        std::vector<int32_t> buf(100 * s->channels(), 7);
        s->read(buf.data(), 100);
        EXPECT_EQ(buf, std::vector<int32_t>(buf.size(), 0)) << c.name;
        EXPECT_EQ(s->length(), 0) << c.name;
    }
    // The extensible tag with the standard GUID of PCM decodes.
    writeFile(
        dir / "x.wav",
        riffWave({riffChunk("fmt ", formatRecord(0xFFFE, 2, 8000, 16, extensibleExtra(1, true))),
                  riffChunk("data", pcm16Le({1, 2, 3, 4, -5, -6}))}));
    StreamRef s = openWav(dir / "x.wav");
    ASSERT_EQ(s->errorCode(), StreamError::Ok);
    EXPECT_EQ(to16(readFrames(*s, 4)), (std::vector<int16_t>{1, 2, 3, 4, -5, -6, 0, 0}));
    EXPECT_EQ(s->length(), 3);
    EXPECT_EQ(codecForFormat(WaveFormat::parse(formatRecord(0x11, 1, 8000, 4, {}).data(), 20)),
              AV_CODEC_ID_ADPCM_IMA_WAV);
}

// Offset of the "data" chunk's size field in a WAV file.
size_t dataSizeOffset(const Bytes& file) {
    for (size_t i = 12; i + 8 <= file.size();) {
        if (std::memcmp(file.data() + i, "data", 4) == 0) return i + 4;
        i += 8 + ((le32(file.data() + i + 4) + 1) & ~1u);
    }
    return 0;
}

TEST(CodecStream, DataSizesThatDoNotMatchTheFile) {
    if (!haveTool("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
    Fixtures fx;
    const std::string wav = fx.dir / "ima.wav";
    ASSERT_EQ(run("ffmpeg -v error -y -f s16le -ar 8000 -ac 1 -i " + q(fx.source(8000, 1, 12000)) +
                  " -c:a adpcm_ima_wav " + q(wav)),
              0);
    const auto ref = ffmpegDecode(wav, 8000, 1, fx.dir / "ref.raw");
    const Bytes good = readFile(wav);
    const size_t at = dataSizeOffset(good);
    ASSERT_GT(at, 0u);
    const uint32_t realSize = le32(good.data() + at);
    for (uint32_t size : {0x7FFFFFF0u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(size);
        Bytes patched = good;
        for (int i = 0; i < 4; ++i) patched[at + i] = static_cast<uint8_t>(size >> (8 * i));
        writeFile(wav, patched);
        StreamRef s = openWav(wav);
        ASSERT_EQ(s->errorCode(), StreamError::Ok);
        // Reading stops at the end of the file; the end is then known and the rest is zeros.
        const auto got = to16(readFrames(*s, static_cast<int64_t>(ref.size()) + 3000));
        EXPECT_EQ(s->length(), static_cast<int32_t>(ref.size()));
        EXPECT_EQ(std::vector<int16_t>(got.begin(), got.begin() + static_cast<long>(ref.size())),
                  ref);
        EXPECT_EQ(std::vector<int16_t>(got.begin() + static_cast<long>(ref.size()), got.end()),
                  std::vector<int16_t>(3000, 0));
    }
    // A seek past the data ends the stream at the whole data's frame count (from whole
    // blocks) and reads zeros.
    writeFile(wav, good);
    StreamRef s = openWav(wav);
    const int32_t estimate = s->length();
    s->seek(1'000'000);
    EXPECT_EQ(s->position(), 1'000'000);
    EXPECT_EQ(s->length(), estimate);
    EXPECT_EQ(estimate,
              static_cast<int32_t>(realSize / le16(good.data() + 32) * le16(good.data() + 38)));
    const auto zeros = to16(readFrames(*s, 500));
    EXPECT_EQ(zeros, std::vector<int16_t>(500, 0));
    // Before frame 0: zeros first, then the data from its start.
    s->seek(-300);
    const auto early = to16(readFrames(*s, 1300));
    EXPECT_EQ(std::vector<int16_t>(early.begin(), early.begin() + 300),
              std::vector<int16_t>(300, 0));
    EXPECT_EQ(std::vector<int16_t>(early.begin() + 300, early.end()),
              std::vector<int16_t>(ref.begin(), ref.begin() + 1000));
    EXPECT_EQ(s->position(), 1000);
}

// MPEG audio in WAV whose frames change rate and channel count half-way: the output keeps
// the header's rate and channels, and each half keeps its pitch.
TEST(CodecStream, DecoderFormatChangeMidStream) {
    if (!haveTool("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
    Fixtures fx;
    const std::string a = fx.dir / "a.mp3", b = fx.dir / "b.mp3";
    ASSERT_EQ(
        run("ffmpeg -v error -y -f s16le -ar 44100 -ac 2 -i " + q(fx.source(44100, 2, 44100)) +
            " -c:a libmp3lame -b:a 128k -write_xing 0 " + "-id3v2_version 0 " + q(a)),
        0);
    ASSERT_EQ(
        run("ffmpeg -v error -y -f s16le -ar 22050 -ac 1 -i " + q(fx.source(22050, 1, 22050)) +
            " -c:a libmp3lame -b:a 32k -write_xing 0 " + "-id3v2_version 0 " + q(b)),
        0);
    Bytes mp3 = readFile(a);
    append(mp3, readFile(b));
    Bytes extra;
    putLe16(extra, 1);     // MPEG layer 3 extra: id
    putLe32(extra, 2);     // flags
    putLe16(extra, 417);   // block size
    putLe16(extra, 1);     // frames per block
    putLe16(extra, 1393);  // codec delay
    Bytes fmt = formatRecord(0x55, 2, 44100, 0, extra);
    fmt[8] = 0, fmt[9] = 0x3E, fmt[10] = 0, fmt[11] = 0;  // 16000 bytes per second
    fmt[12] = 1, fmt[13] = 0;                             // block align 1
    writeFile(fx.dir / "x.wav", riffWave({riffChunk("fmt ", fmt), riffChunk("data", mp3)}));
    StreamRef s = openWav(fx.dir / "x.wav");
    ASSERT_EQ(s->errorCode(), StreamError::Ok);
    const auto got = readFrames(*s, 100000, 8192);
    // Both parts, the second at twice its own rate. FFmpeg's MPEG audio decoding loses up
    // to a granule where the format switches.
    const size_t first = ffmpegDecode(a, 44100, 2, fx.dir / "a.raw").size() / 2;
    const size_t second22 = ffmpegDecode(b, 22050, 1, fx.dir / "b.raw").size();
    EXPECT_NEAR(s->length(), static_cast<double>(first + 2 * second22), 1152);
    const double left = peakFrequency(got, 2, 0, 440.0 / 44100, 10000, 30000) * 44100;
    const double right = peakFrequency(got, 2, 1, 660.0 / 44100, 10000, 30000) * 44100;
    const double second = peakFrequency(got, 2, 1, 440.0 / 44100, 60000, 80000) * 44100;
    EXPECT_NEAR(left, 440, 2);
    EXPECT_NEAR(right, 660, 2);
    // The mono half reaches both channels, still at 440 Hz.
    EXPECT_NEAR(second, 440, 2);
    EXPECT_GT(sineSnrDb(got, 2, 1, 440.0 / 44100, 60000, 80000), 20);
}

}  // namespace
}  // namespace aircaster
