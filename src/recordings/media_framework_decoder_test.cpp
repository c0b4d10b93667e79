/*
 * Makes recordings with the ffmpeg program, decodes them through decodeWithMediaFramework and
 * checks the WAV's header, samples and reported progress. ffmpeg serves twice: it encodes the
 * input, and its own decoding of that input is the reference. Damaged, silent and missing inputs
 * cover the failures, and a last test stops a decode partway. The tests skip themselves where
 * ffmpeg is not installed.
 */
#include <gtest/gtest.h>

#include "audio/audio_test_support.h"
#include "audio/formats/wav_reader.h"
#include "audio/formats/wav_writer.h"
#include "recordings/media_framework_decoder.h"
#include "recordings/recordings_test_support.h"

namespace aircaster {
namespace {

using namespace test;

// Single quotes keep the shell from splitting or expanding the path, so `s` must hold no single
// quote itself.
std::string q(const std::string& s) {
    return "'" + s + "'";
}

// The 16-bit samples ffmpeg itself decodes the best audio stream of `path` to.
std::vector<int16_t> ffmpegSamples(const std::string& path, const std::string& out) {
    // The raw s16le output has no header, so the whole file is samples. -y lets the cases of a
    // loop overwrite one reference file. The check is an EXPECT because gtest's ASSERT macros
    // cannot be used in a function that returns a value.
    EXPECT_EQ(run("ffmpeg -v error -y -i " + q(path) + " -map 0:a:0 -f s16le " + q(out)), 0);
    return readS16(out);
}

std::vector<int16_t> wavSamples(const std::string& path) {
    const Bytes b = readFile(path);
    std::vector<int16_t> v;
    // Samples are stored low byte first: 0x34 0x12 becomes 0x1234, and 0xFF 0xFF becomes 65535,
    // which the cast turns into -1. A file no longer than the header gives no samples, and an odd
    // last byte is ignored.
    for (size_t i = kPcmWavHeaderBytes; i + 1 < b.size(); i += 2)
        v.push_back(static_cast<int16_t>(b[i] | (b[i + 1] << 8)));
    return v;
}

// Each channel gets its own pitch, so swapped or mixed channels would show up in the sample
// comparison. The trailing space lets the codec options be appended directly.
constexpr const char* kTone =
    "-f lavfi -i sine=f=440:r=44100:d=2 -f lavfi -i sine=f=660:r=44100:d=2 "
    "-filter_complex amerge=inputs=2 ";

TEST(MediaFrameworkDecoder, DecodesEveryContainerLikeFfmpeg) {
    if (!haveTool("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
    struct Case {
        const char* file;
        std::string args;
        int rate;
        int channels;
    };
    const std::string tone = kTone;
    // The rate and channel count are what the WAV must carry, not what the tone was made with:
    // Opus turns the 44100 Hz tone into 48000 Hz sound.
    const Case cases[] = {
        {"a.ogg", tone + "-c:a libvorbis", 44100, 2},
        {"a.flac", tone + "-c:a flac", 44100, 2},
        {"a.m4a", tone + "-c:a aac -b:a 96k", 44100, 2},
        {"a.wma", tone + "-c:a wmav2 -b:a 64k", 44100, 2},
        {"a.mp2", "-f lavfi -i sine=f=440:r=32000:d=2 -c:a mp2 -b:a 64k", 32000, 1},
        {"a.opus", tone + "-c:a libopus -b:a 64k", 48000, 2},
        // A video track beside the sound: only the sound comes out.
        {"v.avi",
         "-f lavfi -i testsrc=size=160x120:rate=10:duration=2 -f lavfi -i "
         "sine=f=440:r=22050:d=2 -map 0:v -map 1:a -c:v mpeg4 -c:a libmp3lame",
         22050, 1},
        // The sound as the second stream, after the video.
        {"v.mkv",
         "-f lavfi -i testsrc=size=160x120:rate=10:duration=2 -f lavfi -i "
         "sine=f=440:r=16000:d=2 -map 0:v -map 1:a -c:v mpeg4 -c:a pcm_s16le",
         16000, 1},
    };
    TempFolder dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // All cases share one output name, so each decode has to replace the WAV of the case
        // before.
        const std::string in = dir / c.file, wav = dir / "out.wav";
        ASSERT_EQ(run("ffmpeg -v error -y " + c.args + " " + q(in)), 0);
        RecordedProgress progress;
        ASSERT_EQ(decodeWithMediaFramework(in, wav, progress), TaskResult::Done);
        EXPECT_EQ(progress.lines[0], "Decoding with DirectX");
        EXPECT_EQ(progress.lines[1], c.file);
        ASSERT_FALSE(progress.progress.empty());
        // The decoder reports exactly 1.0 only after the WAV has been finished with sound in it.
        EXPECT_EQ(progress.progress.back(), 1.0);
        EXPECT_TRUE(progress.box.texts.empty());

        const Bytes head = readFile(wav);
        ASSERT_GE(head.size(), kPcmWavHeaderBytes);
        EXPECT_EQ(le16(head.data() + 20), 1);  // PCM
        EXPECT_EQ(le16(head.data() + 22), c.channels);
        EXPECT_EQ(le32(head.data() + 24), static_cast<uint32_t>(c.rate));
        EXPECT_EQ(le16(head.data() + 34), 16);
        // The data size sits at offset 42 because the format chunk has 18 bytes: 20 + 18 = 38,
        // then four bytes of chunk name.
        EXPECT_EQ(le32(head.data() + 42), head.size() - kPcmWavHeaderBytes);
        const auto ref = ffmpegSamples(in, dir / "ref.raw");
        const auto got = wavSamples(wav);
        // Must stop the test on a mismatch, since the loop below indexes both vectors by the
        // length of one.
        ASSERT_EQ(got.size(), ref.size());
        int worst = 0;
        for (size_t i = 0; i < ref.size(); ++i) worst = std::max(worst, std::abs(ref[i] - got[i]));
        // One step of difference is allowed for rounding to 16 bits.
        EXPECT_LE(worst, 1);
        // The WAV reader takes the result as it is.
        StreamRef s = openWav(wav);
        EXPECT_EQ(s->errorCode(), StreamError::Ok);
        // The length counts frames, not samples: 176400 stereo samples are 88200 frames.
        EXPECT_EQ(s->length(), static_cast<int32_t>(ref.size() / c.channels));
    }
}

// Covers a file without an audio stream, one with a stream but no sound, one in no known format,
// an empty one and a missing one. Each has to end as Failed, whether opening fails or no frame
// gets written.
TEST(MediaFrameworkDecoder, FilesWithoutUsableSoundFail) {
    if (!haveTool("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
    TempFolder dir;
    const std::string video = dir / "silent.avi";
    ASSERT_EQ(run("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=10:duration=1 -c:v "
                  "mpeg4 " +
                  q(video)),
              0);
    const std::string ogg = dir / "cut.ogg";
    ASSERT_EQ(run("ffmpeg -v error -y " + std::string(kTone) + "-c:a libvorbis " + q(ogg)), 0);
    Bytes head = readFile(ogg);
    head.resize(200);  // the headers only, no sound
    writeFile(ogg, head);
    writeFile(dir / "noise.xyz", Bytes(5000, 0xA5));
    writeFile(dir / "empty.wma", {});
    for (const std::string name :
         {"silent.avi", "cut.ogg", "noise.xyz", "empty.wma", "missing.mp2"}) {
        SCOPED_TRACE(name);
        RecordedProgress progress;
        EXPECT_EQ(decodeWithMediaFramework(dir / name, dir / "out.wav", progress),
                  TaskResult::Failed);
        // The dispatcher words the message; the decoder shows none.
        EXPECT_TRUE(progress.box.texts.empty());
    }
}

TEST(MediaFrameworkDecoder, CancelKeepsWhatWasWritten) {
    if (!haveTool("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
    TempFolder dir;
    const std::string in = dir / "a.flac", wav = dir / "out.wav";
    ASSERT_EQ(run("ffmpeg -v error -y " + std::string(kTone) + "-c:a flac " + q(in)), 0);
    // The decoder looks for a cancel after it has written a packet's samples, so some sound may
    // already be in the file when it stops.
    RecordedProgress progress(1);
    EXPECT_EQ(decodeWithMediaFramework(in, wav, progress), TaskResult::Cancelled);
    // A finished header around the samples of the packets before the cancel.
    const Bytes b = readFile(wav);
    ASSERT_GE(b.size(), kPcmWavHeaderBytes);
    EXPECT_EQ(le32(b.data() + 42), b.size() - kPcmWavHeaderBytes);
    // The whole tone would be 2 s × 44100 frames × 4 bytes = 352800 bytes; fewer prove that the
    // decode stopped early.
    EXPECT_LT(b.size() - kPcmWavHeaderBytes, 2u * 44100 * 4);
    EXPECT_EQ(openWav(wav)->errorCode(), StreamError::Ok);
}

}  // namespace
}  // namespace aircaster
