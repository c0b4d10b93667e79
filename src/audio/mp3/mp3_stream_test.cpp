// Mp3Stream framing, estimates and damage handling, on files built frame by frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "audio/audio_pump.h"
#include "audio/mp3/mp3_frame_header.h"
#include "audio/mp3/mp3_huffman_tables.h"
#include "audio/mp3/mp3_stream.h"
#include "testing/temp_folder.h"
#include "testing/wait_until.h"

namespace aircaster {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kStereo44k128 = 0xFFFB9000;  // MPEG-1 Layer III, 128 kbit/s, 44100 Hz, stereo
constexpr uint32_t kStereo48k128 = 0xFFFB9400;  // the same at 48000 Hz
constexpr uint32_t kPaddingBit = 0x200;
constexpr uint32_t kMono16k8 = 0xFFF318C0;  // MPEG-2, 8 kbit/s, 16000 Hz, mono: 36-byte frames

// A silent frame: the header, zero side information except main_data_begin, zero main data.
Bytes silentFrame(uint32_t header, int mainDataBegin = 0) {
    mp3::Mp3FrameHeader h = mp3::parseFrameHeader(header);
    Bytes f(static_cast<size_t>(h.frameBytes), 0);
    f[0] = static_cast<uint8_t>(header >> 24);
    f[1] = static_cast<uint8_t>(header >> 16);
    f[2] = static_cast<uint8_t>(header >> 8);
    f[3] = static_cast<uint8_t>(header);
    // main_data_begin is the first 9 bits (MPEG-1) of the side information.
    f[4] = static_cast<uint8_t>(mainDataBegin >> 1);
    f[5] = static_cast<uint8_t>((mainDataBegin & 1) << 7);
    return f;
}

void append(Bytes& to, const Bytes& what) {
    to.insert(to.end(), what.begin(), what.end());
}

void appendFrames(Bytes& to, uint32_t header, int count) {
    for (int i = 0; i < count; ++i) append(to, silentFrame(header));
}

std::string writeFile(const testing::TempFolder& dir, const std::string& name, const Bytes& data) {
    std::string path = dir / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()),
               static_cast<std::streamsize>(data.size()));
    return path;
}

// Reads the stream to its end through the pump; the length then, which the frames delivered
// must reach.
int32_t readToEnd(AudioStream& s) {
    const int32_t start = std::max(s.position(), 0);
    const PumpResult r = pumpStream(s, [](const int32_t*, int32_t) { return true; });
    EXPECT_EQ(start + r.frames, s.length());
    return s.length();
}

TEST(Mp3Huffman, EveryTableIsACompletePrefixCode) {
    for (int t = 0; t < 32; ++t) {
        const mp3::HuffTableInfo& info = mp3::kHuffTables[t];
        if (info.codes == nullptr) continue;
        const int n = info.size * info.size;
        double kraft = 0;
        for (int i = 0; i < n; ++i) {
            kraft += std::ldexp(1.0, -info.lengths[i]);
            ASSERT_LT(info.codes[i], 1u << info.lengths[i]) << "table " << t << " entry " << i;
            for (int j = 0; j < n; ++j) {
                if (i == j || info.lengths[j] < info.lengths[i]) continue;
                bool prefix =
                    (info.codes[j] >> (info.lengths[j] - info.lengths[i])) == info.codes[i];
                ASSERT_FALSE(prefix) << "table " << t << ": code " << i << " is a prefix of " << j;
            }
        }
        EXPECT_DOUBLE_EQ(kraft, 1.0) << "table " << t;
    }
}

TEST(Mp3FrameHeader, CandidatesAndFrameSizes) {
    struct Case {
        uint32_t word;
        bool candidate;
        int version, rate, bytes, samples;
    };
    const Case cases[] = {
        {kStereo44k128, true, 0, 44100, 417, 1152},
        {kStereo44k128 | kPaddingBit, true, 0, 44100, 418, 1152},
        {0xFFF3A0C4, true, 1, 22050, 313, 576},  // MPEG-2, 96 kbit/s at 22050 Hz, mono
        {0xFFE318C0, true, 2, 8000, 72, 576},    // MPEG-2.5, 8 kbit/s at 8000 Hz, mono
        {0xFFFB0000, false, 0, 0, 0, 0},         // free format
        {0xFFFBF000, false, 0, 0, 0, 0},         // bitrate index 15
        {0xFFFB9C00, false, 0, 0, 0, 0},         // sample-rate index 3
        {0xFFEB9000, false, 0, 0, 0, 0},         // reserved version
        {0xFFFD9000, false, 0, 0, 0, 0},         // Layer II
        {0xFFDB9000, false, 0, 0, 0, 0},         // too few sync bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        ASSERT_EQ(mp3::isCandidateHeader(c.word), c.candidate);
        if (!c.candidate) continue;
        mp3::Mp3FrameHeader h = mp3::parseFrameHeader(c.word);
        EXPECT_EQ(h.version, c.version);
        EXPECT_EQ(h.sampleRate, c.rate);
        EXPECT_EQ(h.frameBytes, c.bytes);
        EXPECT_EQ(h.samplesPerFrame(), c.samples);
    }
}

TEST(Mp3Stream, OpenFailures) {
    testing::TempFolder dir;
    EXPECT_EQ(openMp3(dir / "missing.mp3")->errorCode(), StreamError::CannotOpen);
    EXPECT_EQ(openMp3(writeFile(dir, "junk.mp3", Bytes(5000, 0x55)))->errorCode(),
              StreamError::Corrupt);
    EXPECT_EQ(openMp3(writeFile(dir, "short.mp3", Bytes{0xFF, 0xFB}))->errorCode(),
              StreamError::Corrupt);
}

TEST(Mp3Stream, CbrEstimateOfAMillionBytesThenExactLength) {
    testing::TempFolder dir;
    constexpr size_t kFileBytes = 1000000;
    Bytes data;
    int complete = 0;
    double owed = 0;
    while (data.size() < kFileBytes) {
        // Pad like an encoder does to average 144 * 128000 / 44100 bytes a frame.
        owed += 144.0 * 128000 / 44100 - 417;
        bool pad = owed >= 1.0;
        if (pad) owed -= 1.0;
        append(data, silentFrame(kStereo44k128 | (pad ? kPaddingBit : 0)));
        if (data.size() <= kFileBytes) ++complete;
    }
    data.resize(kFileBytes);
    StreamRef s = openMp3(writeFile(dir, "cbr.mp3", data));
    ASSERT_EQ(s->errorCode(), StreamError::Ok);
    auto* m = static_cast<Mp3Stream*>(s.get());
    EXPECT_NEAR(m->bytesPerFrame(), 417.96, 0.005);
    EXPECT_EQ(s->length(), 2393 * 1152);  // floor(999872 / 417.96 + 0.9) frames
    EXPECT_EQ(s->sampleRate(), 44100);
    EXPECT_EQ(s->channels(), 2);
    EXPECT_EQ(readToEnd(*s), complete * 1152);
}

TEST(Mp3Stream, ReadsOnPastAnEstimateThatEndsEarly) {
    // Ten 36-byte frames: the last 128 bytes, taken for an ID3v1 tag, hold more than three of
    // them, so the estimate runs out at frame 7 while the data goes on.
    testing::TempFolder dir;
    Bytes data;
    appendFrames(data, kMono16k8, 10);
    StreamRef s = openMp3(writeFile(dir, "low.mp3", data));
    ASSERT_EQ(s->errorCode(), StreamError::Ok);
    EXPECT_EQ(s->length(), 7 * 576);  // floor(232 / 36 + 0.9) frames
    EXPECT_EQ(readToEnd(*s), 10 * 576);
}

// A header frame carrying `tag` ("Xing", "Info" or "VBRI") with a frame count, then `frames`
// ordinary frames.
Bytes countedFile(const char* tag, uint32_t flags, uint32_t count, int frames) {
    Bytes data = silentFrame(kStereo44k128);
    uint8_t* p = data.data() + 4 + 32;
    std::copy(tag, tag + 4, p);
    uint8_t* field = std::string(tag) == "VBRI" ? p + 4 + 10 : p + 8;
    if (std::string(tag) != "VBRI") p[7] = static_cast<uint8_t>(flags);
    for (int i = 0; i < 4; ++i) field[i] = static_cast<uint8_t>(count >> (24 - 8 * i));
    appendFrames(data, kStereo44k128, frames);
    return data;
}

TEST(Mp3Stream, XingAndVbriFrameCounts) {
    testing::TempFolder dir;
    // 8 frames of 417 bytes hold at most 3336 / 104 = 32 of the shortest frames (32 kbit/s).
    constexpr int32_t kMostFrames = 32;
    struct Case {
        const char* tag;
        uint32_t flags;
        uint32_t count;
        int32_t totalFrames;    // reported before decoding
        int32_t decodedFrames;  // frames in the exact length
    };
    const Case cases[] = {
        {"Xing", 0x0F, 7, 7, 7},  // frame count present: the header frame is not decoded
        {"Xing", 0x0E, 7, 0, 8},  // no frame count: the header frame is an ordinary frame
        {"Info", 0x0F, 7, 7, 7},  // the constant-bitrate form, read the same way
        {"VBRI", 0, 7, 7, 7},
        // A count is an estimate: bounded by what the file can hold, and decoding goes by the
        // data either way.
        {"Xing", 0x0F, 0x7FFFFFFF, kMostFrames, 7},
        {"VBRI", 0, 0xFFFFFFFF, kMostFrames, 7},
        {"Xing", 0x0F, 1, 1, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " flags " + std::to_string(c.flags) + " count " +
                     std::to_string(c.count));
        StreamRef s = openMp3(writeFile(dir, "vbr.mp3", countedFile(c.tag, c.flags, c.count, 7)));
        ASSERT_EQ(s->errorCode(), StreamError::Ok);
        EXPECT_EQ(static_cast<Mp3Stream*>(s.get())->totalFrames(), c.totalFrames);
        if (c.totalFrames) {
            EXPECT_EQ(s->length(), c.totalFrames * 1152);
        }
        EXPECT_EQ(readToEnd(*s), c.decodedFrames * 1152);
    }
    // Cut inside the header frame: the count of the whole file claims nothing.
    Bytes cut = countedFile("Xing", 0x0F, 20000, 7);
    cut.resize(229);
    StreamRef s = openMp3(writeFile(dir, "cut.mp3", cut));
    ASSERT_EQ(s->errorCode(), StreamError::Ok);
    EXPECT_LE(s->length(), 2 * 1152);
    EXPECT_EQ(readToEnd(*s), 0);
}

TEST(Mp3Stream, FreeFormatIsRefused) {
    // Bitrate index 0: no header says where the next frame starts. Bodies that hold words
    // looking like headers must not be decoded in its place.
    testing::TempFolder dir;
    constexpr uint32_t kFreeFormat = 0xFFFB0000;
    Bytes data;
    for (int i = 0; i < 20; ++i) {
        Bytes frame = silentFrame(kStereo44k128 | kPaddingBit);
        frame[0] = 0xFF, frame[1] = 0xFB, frame[2] = 0x00, frame[3] = 0x00;
        append(frame, silentFrame(kStereo48k128));  // a false header inside the body
        append(data, frame);
    }
    ASSERT_FALSE(mp3::isCandidateHeader(kFreeFormat));
    EXPECT_TRUE(mp3::isFreeFormatHeader(kFreeFormat));
    EXPECT_EQ(openMp3(writeFile(dir, "free.mp3", data))->errorCode(), StreamError::Corrupt);
}

TEST(Mp3Stream, VbriIsFoundThirtyTwoBytesAfterTheHeaderOfAMonoFrame) {
    // Mono side information is 17 bytes, but encoders still write VBRI at offset 32.
    constexpr uint32_t kMono44k128 = kStereo44k128 | 0xC0;
    testing::TempFolder dir;
    Bytes header = silentFrame(kMono44k128);
    uint8_t* p = header.data() + 4 + 32;
    std::copy_n("VBRI", 4, p);
    p[4 + 10 + 3] = 7;
    Bytes data = header;
    appendFrames(data, kMono44k128, 7);
    StreamRef s = openMp3(writeFile(dir, "vbri-mono.mp3", data));
    ASSERT_EQ(s->errorCode(), StreamError::Ok);
    EXPECT_EQ(static_cast<Mp3Stream*>(s.get())->totalFrames(), 7);
    EXPECT_EQ(s->length(), 7 * 1152);
    EXPECT_EQ(readToEnd(*s), 7 * 1152);
}

TEST(Mp3Stream, DamageCostsFramesNotTheStream) {
    testing::TempFolder dir;
    struct Case {
        const char* name;
        Bytes data;
        int32_t frames;
    };
    std::vector<Case> cases;
    {
        Bytes d;
        append(d, silentFrame(kStereo44k128, 100));  // reaches before the file's first byte
        appendFrames(d, kStereo44k128, 9);
        cases.push_back({"reservoir missing", d, 9});
    }
    for (int mismatched : {10, 11}) {
        Bytes d;
        appendFrames(d, kStereo44k128, 5);
        appendFrames(d, kStereo48k128, mismatched);
        appendFrames(d, kStereo44k128, 5);
        cases.push_back({mismatched == 10 ? "ten other-rate frames" : "eleven other-rate frames", d,
                         mismatched == 10 ? 10 : 5});
    }
    for (size_t gap : {60000u, 70000u}) {
        Bytes d;
        appendFrames(d, kStereo44k128, 5);
        d.insert(d.end(), gap, 0);
        appendFrames(d, kStereo44k128, 5);
        cases.push_back({gap == 60000 ? "60000 bytes of junk" : "70000 bytes of junk", d,
                         gap == 60000 ? 10 : 5});
    }
    {
        Bytes d;
        appendFrames(d, kStereo44k128, 3);
        Bytes broken = silentFrame(kStereo44k128);
        broken[1] = 0x00;  // the sync of frame 4 is lost
        append(d, broken);
        appendFrames(d, kStereo44k128, 3);
        cases.push_back({"broken sync", d, 6});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamRef s = openMp3(writeFile(dir, "damaged.mp3", c.data));
        ASSERT_EQ(s->errorCode(), StreamError::Ok);
        EXPECT_EQ(readToEnd(*s), c.frames * 1152);
    }
}

TEST(Mp3Stream, LeadingJunkWithinTheSearchLimit) {
    testing::TempFolder dir;
    for (size_t junk : {60000u, 100000u}) {
        SCOPED_TRACE(junk);
        Bytes d(junk, 0);
        appendFrames(d, kStereo44k128, 4);
        StreamRef s = openMp3(writeFile(dir, "junk.mp3", d));
        if (junk == 100000) {
            EXPECT_EQ(s->errorCode(), StreamError::Corrupt);
        } else {
            ASSERT_EQ(s->errorCode(), StreamError::Ok);
            EXPECT_EQ(readToEnd(*s), 4 * 1152);
        }
    }
}

// An ID3v2 tag (or, with magic "3DI", the footer of an appended one) around `body`.
Bytes id3v2Tag(const Bytes& body, uint8_t flags = 0, const char* magic = "ID3") {
    Bytes t = {static_cast<uint8_t>(magic[0]),
               static_cast<uint8_t>(magic[1]),
               static_cast<uint8_t>(magic[2]),
               4,
               0,
               flags};
    const size_t size = body.size();
    for (int shift : {21, 14, 7, 0}) t.push_back(static_cast<uint8_t>((size >> shift) & 0x7F));
    if (std::string(magic) == "3DI") {
        Bytes whole = t;
        whole[0] = 'I', whole[1] = 'D', whole[2] = '3';
        append(whole, body);
        append(whole, t);
        return whole;
    }
    append(t, body);
    return t;
}

// Tag content that a frame search would take for audio: frames of the stream's own format.
Bytes falseFrames(size_t bytes) {
    Bytes b;
    while (b.size() < bytes) append(b, silentFrame(kStereo44k128));
    b.resize(bytes);
    return b;
}

TEST(Mp3Stream, TagsAroundTheAudioAreSkippedByTheirSize) {
    testing::TempFolder dir;
    constexpr int kFrames = 20;
    Bytes audio;
    appendFrames(audio, kStereo44k128, kFrames);
    Bytes id3v1 = {'T', 'A', 'G'};
    append(id3v1, falseFrames(125));  // a title that holds a header
    struct Case {
        const char* name;
        Bytes before;
        Bytes after;
    };
    std::vector<Case> cases;
    cases.push_back({"1 MB of padding", id3v2Tag(Bytes(1 << 20, 0)), {}});
    cases.push_back({"1 MB picture of frames, ID3v1", id3v2Tag(falseFrames(1 << 20)), id3v1});
    {
        Bytes two = id3v2Tag(Bytes(100, 0), 0x10);  // with a footer: 10 more bytes
        two.resize(two.size() + 10, 0);
        std::copy_n("3DI", 3, two.end() - 10);
        append(two, id3v2Tag(falseFrames(5000)));
        cases.push_back({"two tags in a row", two, {}});
    }
    {
        Bytes after = id3v2Tag(falseFrames(3000), 0x10, "3DI");
        append(after, id3v1);
        cases.push_back({"appended ID3v2 with footer, then ID3v1", {}, after});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes d = c.before;
        append(d, audio);
        append(d, c.after);
        StreamRef s = openMp3(writeFile(dir, "tagged.mp3", d));
        EXPECT_EQ(s->errorCode(), StreamError::Ok);
        // Tag bytes do not count in the estimate: 20 frames (+ the 0.9) of audio data.
        EXPECT_NEAR(s->length(), kFrames * 1152, 1152);
        EXPECT_EQ(readToEnd(*s), kFrames * 1152);
    }
    // A tag that claims more than the file holds leaves nothing to decode.
    Bytes overlong = id3v2Tag(Bytes(1000, 0));
    overlong[6] = 0x7F;
    append(overlong, audio);
    EXPECT_EQ(openMp3(writeFile(dir, "overlong.mp3", overlong))->errorCode(), StreamError::Corrupt);
}

TEST(Mp3Stream, ReadsFollowTheStreamRules) {
    testing::TempFolder dir;
    Bytes d;
    appendFrames(d, kStereo44k128, 10);
    StreamRef s = openMp3(writeFile(dir, "silence.mp3", d));
    ASSERT_EQ(s->errorCode(), StreamError::Ok);
    std::vector<int32_t> buf(2 * 3000, 7);
    s->seek(-40);
    EXPECT_EQ(s->position(), -40);
    s->read(buf.data(), 100);
    EXPECT_EQ(s->position(), 60);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(buf[static_cast<size_t>(i)], 0);
    readToEnd(*s);
    const int32_t end = s->position();
    s->read(buf.data(), 3000);
    EXPECT_EQ(s->position(), end + 3000);
    EXPECT_EQ(s->length(), 10 * 1152);
}

}  // namespace
}  // namespace aircaster
