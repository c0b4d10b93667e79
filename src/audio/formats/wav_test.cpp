
/*
 * Exercises the WAV reader and writer on small files built byte by byte in a temporary folder.
 * Reader tests open them through openWav and check error codes, length, position and samples;
 * writer tests compare the bytes on disk and then read some of them back through the same reader.
 * Decoded 16-bit samples are expected at 16 times their file value, which is why that factor
 * recurs throughout.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "audio/audio_test_support.h"
#include "audio/formats/codec_stream.h"
#include "audio/formats/wav_reader.h"
#include "audio/formats/wav_writer.h"

namespace aircaster {
namespace {

using namespace test;

// Samples rise by 7 from start (1, 8, 15 and so on), so neighbours differ and a read that is off
// by one frame shows up as a mismatch.
std::vector<int16_t> ramp(int n, int start = 1) {
    std::vector<int16_t> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = static_cast<int16_t>(start + i * 7);
    return v;
}

// Seeking to -40 is kept as a real position: the first 40 frames read are silence, the next 60 are
// samples 0 to 59, and the position ends at -40 + 100 = 60.
TEST(WavReader, ReadStartingBeforeFrameZero) {
    TempFolder dir;
    const auto samples = ramp(200);
    writeFile(dir / "a.wav", simpleWav(1, 8000, samples));
    StreamRef s = openWav(dir / "a.wav");
    ASSERT_EQ(s->errorCode(), StreamError::Ok);
    EXPECT_EQ(s->length(), 200);
    s->seek(-40);
    // Filled with -1 so that a slot the read left untouched can't pass for silence.
    std::vector<int32_t> buf(100, -1);
    s->read(buf.data(), 100);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(buf[static_cast<size_t>(i)], 0) << i;
    for (int i = 40; i < 100; ++i)
        EXPECT_EQ(buf[static_cast<size_t>(i)], samples[static_cast<size_t>(i - 40)] * 16) << i;
    EXPECT_EQ(s->position(), 60);
}

// Reading beyond the last frame still fills the whole buffer and advances the position by the
// frames asked for, not by the frames the file had.
TEST(WavReader, PastTheEndReadsZerosAndPositionGrows) {
    TempFolder dir;
    const auto samples = ramp(50);
    writeFile(dir / "a.wav", simpleWav(2, 44100, samples));  // 25 stereo frames
    StreamRef s = openWav(dir / "a.wav");
    ASSERT_EQ(s->errorCode(), StreamError::Ok);
    ASSERT_EQ(s->length(), 25);
    std::vector<int32_t> buf(2 * 40, -1);
    s->read(buf.data(), 40);
    // The buffer counts samples, not frames: 25 stereo frames give 50 values, and the remaining 15
    // frames give 30 zeros.
    for (size_t i = 0; i < 50; ++i) EXPECT_EQ(buf[i], samples[i] * 16);
    for (size_t i = 50; i < 80; ++i) EXPECT_EQ(buf[i], 0);
    s->read(buf.data(), 40);
    // This read starts at frame 40, already past the end, so it must overwrite the earlier samples
    // with zeros.
    EXPECT_EQ(buf, std::vector<int32_t>(80, 0));
    EXPECT_EQ(s->position(), 80);
    s->seek(1000);
    s->read(buf.data(), 3);
    EXPECT_EQ(s->position(), 1003);
    s->seek(10);  // back inside
    s->read(buf.data(), 2);
    // Frame 10 of a stereo file starts at sample 20, so two frames cover samples 20 to 23.
    EXPECT_EQ(buf[0], samples[20] * 16);
    EXPECT_EQ(buf[3], samples[23] * 16);
}

// Every layout here carries the same 64 mono samples, so one set of expectations serves all cases.
TEST(WavReader, LayoutsThatOpen) {
    const auto samples = ramp(64, -300);
    const Bytes fmt = riffChunk("fmt ", fmtBody(1, 1, 22050, 16));
    const Bytes data = riffChunk("data", pcm16Le(samples));
    Bytes oddList = riffChunk("LIST", Bytes{'I', 'N', 'F', 'O', 'x'});  // odd size, padded
    Bytes junkTop = riffChunk("JUNK", Bytes(10, 0));
    Bytes fmt18 = fmtBody(1, 1, 22050, 16);
    // A 16-bit count of extra format bytes follows the 16 basic ones; here it is 0, and in fmt20
    // it is 2 with the two bytes after it.
    putLe16(fmt18, 0);
    Bytes fmt20 = fmtBody(1, 1, 22050, 16);
    putLe16(fmt20, 2);
    fmt20.push_back(1);
    fmt20.push_back(2);
    // The last argument replaces the size written in the chunk header. The length must then come
    // from the 128 bytes present, which make 64 frames.
    Bytes toEnd = riffChunk("data", pcm16Le(samples), 0xFFFFFFFF);
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"plain", riffWave({fmt, data})},
        {"odd LIST before fmt", riffWave({oddList, fmt, data})},
        {"chunks between fmt and data",
         riffWave({fmt, oddList, riffChunk("fact", Bytes(4, 0)), data})},
        {"fmt of 18 bytes", riffWave({riffChunk("fmt ", fmt18), data})},
        {"fmt with extra bytes", riffWave({riffChunk("fmt ", fmt20), data})},
        {"data size runs to the end", riffWave({fmt, toEnd})},
        {"other top-level chunk first",
         [&] {
             // The JUNK chunk takes 8 + 10 bytes. The header search reads 12 of them and skips 6,
             // landing exactly on RIFF.
             Bytes b = junkTop;
             append(b, riffWave({fmt, data}));
             return b;
         }()},
    };
    TempFolder dir;
    for (const auto& c : cases) {
        writeFile(dir / "x.wav", c.file);
        StreamRef s = openWav(dir / "x.wav");
        ASSERT_EQ(s->errorCode(), StreamError::Ok) << c.name;
        EXPECT_EQ(s->sampleRate(), 22050) << c.name;
        EXPECT_EQ(s->length(), 64) << c.name;
        EXPECT_EQ(s->peakBound(), kPeak16) << c.name;
        const auto got = readAll(*s, 7);
        for (size_t i = 0; i < samples.size(); ++i)
            ASSERT_EQ(got[i], samples[i] * 16) << c.name << i;
    }
}

// Byte 128 is the zero level, so a byte b decodes to (b - 128) << 12: 0 gives -524288 and 255
// gives 520192. That is the same full scale as 16-bit samples times 16. The three data bytes also
// check that the pad after an odd chunk isn't read as a sample.
TEST(WavReader, EightBitIsUnsigned) {
    TempFolder dir;
    writeFile(dir / "a.wav", riffWave({riffChunk("fmt ", fmtBody(1, 1, 8000, 8)),
                                       riffChunk("data", Bytes{0, 128, 255})}));
    StreamRef s = openWav(dir / "a.wav");
    ASSERT_EQ(s->errorCode(), StreamError::Ok);
    EXPECT_EQ(readAll(*s), (std::vector<int32_t>{-128 << 12, 0, 127 << 12}));
}

TEST(WavReader, TruncatedDataEndsWithTheFile) {
    TempFolder dir;
    // The chunk header declares 40 bytes, but only 20 follow, plus the stray byte added next; 21
    // bytes hold 10 whole 2-byte frames.
    Bytes file = riffWave({riffChunk("fmt ", fmtBody(1, 1, 8000, 16)),
                           riffChunk("data", pcm16Le(ramp(10)), 40)});  // claims 20 frames
    file.push_back(0x55);                                               // half a frame
    writeFile(dir / "a.wav", file);
    StreamRef s = openWav(dir / "a.wav");
    ASSERT_EQ(s->errorCode(), StreamError::Ok);
    // The 10 whole frames the file holds; the half frame is not one.
    EXPECT_EQ(s->length(), 10);
    // Asks for the 20 frames the header claimed; the 10 that the file lacks must come back as
    // zeros.
    const auto got = readFrames(*s, 20, 3);
    for (size_t i = 10; i < 20; ++i) EXPECT_EQ(got[i], 0) << i;
    EXPECT_EQ(got[9], ramp(10)[9] * 16);
}

// Damaged structure and out-of-range fields give Corrupt, while a well-formed header whose format
// nothing decodes gives CodecMissing. The closing loops pin down the accepted side of the same
// limits.
TEST(WavReader, RefusedFiles) {
    const Bytes data = riffChunk("data", pcm16Le(ramp(8)));
    auto withFmt = [&](uint16_t tag, uint16_t ch, uint32_t rate, uint16_t bits) {
        return riffWave({riffChunk("fmt ", fmtBody(tag, ch, rate, bits)), data});
    };
    // One byte below the 16 that the reader requires.
    Bytes fmt15 = fmtBody(1, 1, 8000, 16);
    fmt15.pop_back();
    Bytes notRiff;  // a chunk header whose size rounds to 4
    putId(notRiff, "ABCD");
    // Size 3 rounds up to 4, which the header search refuses even though a complete WAV follows.
    putLe32(notRiff, 3);
    putId(notRiff, "WXYZ");
    append(notRiff, withFmt(1, 1, 8000, 16));
    Bytes negativeTop;
    putId(negativeTop, "ABCD");
    // As a signed number this size is -16.
    putLe32(negativeTop, 0xFFFFFFF0);
    putId(negativeTop, "WXYZ");
    // Passes the header search, then fails because no fmt chunk follows.
    Bytes riffHeaderOnly;
    putId(riffHeaderOnly, "RIFF");
    putLe32(riffHeaderOnly, 4);
    putId(riffHeaderOnly, "WAVE");
    Bytes truncatedFmt = withFmt(1, 1, 8000, 16);
    // Keeps the 12-byte RIFF header, the 8-byte chunk header and 10 of the 16 format bytes, so the
    // size check passes and the read of the body fails.
    truncatedFmt.resize(12 + 8 + 10);
    struct Case {
        const char* name;
        Bytes file;
        StreamError code;
    };
    const Case cases[] = {
        {"empty file", {}, StreamError::Corrupt},
        {"shorter than a RIFF header", Bytes{'R', 'I', 'F', 'F', 0, 0}, StreamError::Corrupt},
        {"RIFF header only", riffHeaderOnly, StreamError::Corrupt},
        {"leading chunk rounds to 4", notRiff, StreamError::Corrupt},
        {"leading chunk with negative size", negativeTop, StreamError::Corrupt},
        {"fmt body cut short", truncatedFmt, StreamError::Corrupt},
        {"fmt of 15 bytes", riffWave({riffChunk("fmt ", fmt15), data}), StreamError::Corrupt},
        {"fmt of 8193 bytes", riffWave({riffChunk("fmt ", Bytes(8193, 1)), data}),
         StreamError::Corrupt},
        {"no data chunk", riffWave({riffChunk("fmt ", fmtBody(1, 1, 8000, 16))}),
         StreamError::Corrupt},
        {"no fmt chunk", riffWave({data}), StreamError::Corrupt},
        {"negative chunk size", riffWave({riffChunk("LIST", Bytes(4, 0), 0x80000000), data}),
         StreamError::Corrupt},
        {"chunk larger than the file", riffWave({riffChunk("LIST", Bytes(4, 0), 5000), data}),
         StreamError::Corrupt},
        {"channels 0", withFmt(1, 0, 8000, 16), StreamError::Corrupt},
        {"channels 256", withFmt(1, 256, 8000, 16), StreamError::Corrupt},
        {"rate 0", withFmt(1, 1, 0, 16), StreamError::Corrupt},
        {"rate 196001", withFmt(1, 1, 196001, 16), StreamError::Corrupt},
        {"extensible without its SubFormat", withFmt(0xFFFE, 2, 8000, 16),
         StreamError::CodecMissing},
        {"a tag no codec knows", withFmt(0x9999, 1, 8000, 4), StreamError::CodecMissing},
    };
    TempFolder dir;
    for (const auto& c : cases) {
        writeFile(dir / "x.wav", c.file);
        StreamRef s = openWav(dir / "x.wav");
        EXPECT_EQ(s->errorCode(), c.code) << c.name;
    }
    EXPECT_EQ(openWav(dir / "missing.wav")->errorCode(), StreamError::CannotOpen);
    // Deeper PCM, float and compressed tags go to the codec stream, not the PCM reader.
    for (auto f : {withFmt(1, 1, 8000, 24), withFmt(3, 1, 8000, 32), withFmt(0x11, 1, 8000, 4)}) {
        writeFile(dir / "x.wav", f);
        StreamRef s = openWav(dir / "x.wav");
        EXPECT_EQ(s->errorCode(), StreamError::Ok);
        // The error code alone can't tell the two readers apart, so the concrete type is checked.
        EXPECT_NE(dynamic_cast<CodecStream*>(s.get()), nullptr);
    }
    // The limits themselves are accepted.
    for (auto f : {withFmt(1, 255, 196000, 16), withFmt(1, 1, 1, 8)}) {
        writeFile(dir / "x.wav", f);
        EXPECT_EQ(openWav(dir / "x.wav")->errorCode(), StreamError::Ok);
    }
}

// Follows the header through its two states: placeholder sizes after creation, real sizes after
// finish().
TEST(WavWriter, PcmFormHeaderAndFixUp) {
    TempFolder dir;
    const std::string path = dir / "t.wav";
    WavWriter w = WavWriter::createPcm(path, 2, 22050, 16);
    ASSERT_TRUE(w.ok());
    // Before the fix-up both sizes are placeholders.
    Bytes head = readFile(path);
    ASSERT_EQ(head.size(), kPcmWavHeaderBytes);
    EXPECT_EQ(le32(head.data() + 4), 0xFFFFFFFFu);
    // The data size sits at offset 42: 12 bytes of RIFF header, 8 of fmt header, 18 of fmt body
    // and 4 for the data id.
    EXPECT_EQ(le32(head.data() + 42), 0xFFFFFFFFu);
    const std::vector<int16_t> samples = {1, -1, 1000, -1000, 32767, -32768};
    ASSERT_TRUE(w.append(std::span<const int16_t>(samples)));
    ASSERT_TRUE(w.finish());
    const Bytes file = readFile(path);
    Bytes expected;
    putId(expected, "RIFF");
    // The RIFF size leaves out its own id and size field: the file has 46 header bytes and 12 data
    // bytes, and 58 - 8 = 50.
    putLe32(expected, 12 + 38);
    putId(expected, "WAVE");
    putId(expected, "fmt ");
    putLe32(expected, 18);
    putLe16(expected, 1);
    putLe16(expected, 2);
    putLe32(expected, 22050);
    // Two channels of 2 bytes make a 4-byte frame, so the byte rate is 4 times the sample rate.
    putLe32(expected, 22050 * 4);
    putLe16(expected, 4);
    putLe16(expected, 16);
    putLe16(expected, 0);
    putId(expected, "data");
    putLe32(expected, 12);
    append(expected, pcm16Le(samples));
    EXPECT_EQ(file, expected);
    StreamRef s = openWav(path);
    ASSERT_EQ(s->errorCode(), StreamError::Ok);
    const auto got = readAll(*s);
    for (size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(got[i], samples[i] * 16);
}

TEST(WavWriter, ReplacesWhatIsThereButNeverWritesThroughALink) {
    TempFolder dir;
    // A file already there (the one reserved for the decoder) is written over.
    writeFile(dir / "t.wav", Bytes(100, 7));
    WavWriter w = WavWriter::createPcm(dir / "t.wav", 1, 8000, 16);
    ASSERT_TRUE(w.ok());
    // Exactly a header's length means the 100 old bytes were cut off, not just overwritten at the
    // front.
    EXPECT_EQ(readFile(dir / "t.wav").size(), kPcmWavHeaderBytes);
    // A link in its place is refused; its target stays as it was.
    writeFile(dir / "target", Bytes{1, 2, 3});
    std::filesystem::create_symlink(dir / "target", dir / "l.wav");
    // Both creation paths must refuse the link, and the target is read afterwards to show that
    // neither truncated it.
    EXPECT_FALSE(WavWriter::createPcm(dir / "l.wav", 1, 8000, 16).ok());
    EXPECT_FALSE(WavWriter::createGeneral(dir / "l.wav", pcmWaveFormat(1, 8000, 16)).ok());
    EXPECT_EQ(readFile(dir / "target"), (Bytes{1, 2, 3}));
}

TEST(WavWriter, GeneralFormCarriesExtraBytes) {
    TempFolder dir;
    const std::string path = dir / "g.wav";
    WaveFormat f;
    f.formatTag = 0x31;  // GSM in WAV
    f.channels = 1;
    f.sampleRate = 8000;
    // The fields agree with each other: 8000 / 320 = 25 blocks a second, at 65 bytes each, is
    // 1625.
    f.byteRate = 1625;
    f.blockAlign = 65;
    f.bitsPerSample = 0;
    // Little-endian 0x0140, which is 320, the number of frames in one block.
    f.extra = {0x40, 0x01};
    // The last two arguments are the RIFF and data sizes to store until finish() replaces them, as
    // the checks at offsets 4 and 44 show.
    WavWriter w = WavWriter::createGeneral(path, f, 38, 0);
    ASSERT_TRUE(w.ok());
    Bytes head = readFile(path);
    // Two bytes longer than the PCM header, because the extra format bytes make the fmt body 20
    // bytes instead of 18.
    ASSERT_EQ(head.size(), 48u);
    EXPECT_EQ(le32(head.data() + 4), 38u);
    EXPECT_EQ(le32(head.data() + 44), 0u);
    // The temporary block lives until the end of the full expression, so the span stays valid
    // during the call.
    ASSERT_TRUE(w.append(std::span<const uint8_t>(Bytes(65, 7))));
    ASSERT_TRUE(w.finish());
    const Bytes file = readFile(path);
    ASSERT_EQ(file.size(), 48u + 65u);
    // Again the file size less 8: 113 - 8 = 105.
    EXPECT_EQ(le32(file.data() + 4), 65u + 2u + 38u);
    EXPECT_EQ(le32(file.data() + 16), 20u);
    EXPECT_EQ(le16(file.data() + 20), 0x31);
    // Offset 36 holds the count of extra bytes, and the bytes themselves start at 38.
    EXPECT_EQ(le16(file.data() + 36), 2);
    EXPECT_EQ(file[38], 0x40);
    EXPECT_EQ(le32(file.data() + 44), 65u);
    // A compressed tag goes to the codec stream: one GSM block is 320 frames.
    StreamRef s = openWav(path);
    ASSERT_NE(dynamic_cast<CodecStream*>(s.get()), nullptr);
    EXPECT_EQ(s->errorCode(), StreamError::Ok);
    EXPECT_EQ(s->length(), 320);
}

}  // namespace
}  // namespace aircaster
