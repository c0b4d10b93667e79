/*
 * Checks the readers against small files built byte by byte in temporary folders. Helpers assemble
 * AIFF, AU and GSM contents, with sizes and fields that can be set wrong on purpose, and the tests
 * compare error codes, lengths and decoded samples. Expected samples are 16-bit values times 16 or
 * 8-bit values shifted by 12, which is the same scale. The settings tests redirect the
 * application's root folder through an environment variable and restore it afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "audio/audio_test_support.h"
#include "audio/formats/aiff_reader.h"
#include "audio/formats/au_reader.h"
#include "audio/formats/dialogic_adpcm_reader.h"
#include "audio/formats/g711.h"
#include "audio/formats/gsm_reader.h"
#include "audio/formats/open_builtin.h"
#include "audio/formats/raw_audio_settings.h"
#include "audio/formats/raw_reader.h"
#include "audio/formats/wav_reader.h"
#include "core/path_names.h"

namespace aircaster {
namespace {

using namespace test;

// ---- AIFF -----------------------------------------------------------------------------------

Bytes aiffChunk(const char* id, const Bytes& body, uint32_t size) {
    // The size is given apart from the body so that a test can declare more bytes than the chunk
    // has.
    Bytes b;
    putId(b, id);
    putBe32(b, size);
    append(b, body);
    // Chunks start at even offsets, so an odd body is followed by a zero byte that the size does
    // not count.
    if (body.size() & 1) b.push_back(0);
    return b;
}
Bytes aiffChunk(const char* id, const Bytes& body) {
    return aiffChunk(id, body, static_cast<uint32_t>(body.size()));
}

Bytes commBody(uint16_t channels, uint16_t bits, uint16_t exponent, uint32_t mantissa) {
    // Builds the 18 bytes of a COMM body. The rate is an 80-bit extended float: 16 bits of sign
    // and exponent, then a 64-bit mantissa whose low half is always zero here.
    Bytes b;
    putBe16(b, channels);
    putBe32(b, 0);  // frames, not used
    putBe16(b, bits);
    putBe16(b, exponent);
    putBe32(b, mantissa);
    putBe32(b, 0);
    return b;
}

Bytes ssndBody(const Bytes& samples) {
    // The sample data follows two 32-bit fields, the offset and the block size, both zero.
    Bytes b(8, 0);
    append(b, samples);
    return b;
}

Bytes form(const char* type, const std::vector<Bytes>& chunks) {
    Bytes body;
    putId(body, type);
    for (const auto& c : chunks) append(body, c);
    Bytes b;
    putId(b, "FORM");
    // Counts the form type and the chunks but not the eight bytes of "FORM" and the size itself.
    putBe32(b, static_cast<uint32_t>(body.size()));
    append(b, body);
    return b;
}

Bytes be16Samples(const std::vector<int16_t>& v) {
    Bytes b;
    for (int16_t s : v) putBe16(b, static_cast<uint16_t>(s));
    return b;
}

// Exponent 0x400E is 15 above the bias 0x3FFF, so the top 16 mantissa bits are the whole part:
// 0xAC44 = 44100.
const Bytes kComm44100 = commBody(2, 16, 0x400E, 0xAC440000);

TEST(AiffReader, SampleRates) {
    struct Case {
        uint16_t exponent;
        uint32_t mantissa;
        uint32_t rate;
    };
    // One step less in the exponent halves the rate, as 44100 and 22050 show. Exponent 0x401E uses
    // all 32 mantissa bits as they are, and 0x4020 stands for a value beyond 32 bits, for which 0
    // is expected.
    const Case cases[] = {{0x400E, 0xAC440000, 44100},      {0x400D, 0xAC440000, 22050},
                          {0x400B, 0xFA000000, 8000},       {0x400F, 0xBB800000, 96000},
                          {0x400E, 0xAC448000, 44101},  // rounded by the last bit shifted out
                          {0x401E, 0x12345678, 0x12345678}, {0x4020, 0x80000000, 0}};
    for (const auto& c : cases) EXPECT_EQ(aiffSampleRate(c.exponent, c.mantissa), c.rate) << c.rate;
}

TEST(AiffReader, Opens) {
    // Six values are three stereo frames, and the last two are the ends of the 16-bit range, where
    // a wrong sign or byte order would show.
    const std::vector<int16_t> samples = {1, -2, 300, -400, 32767, -32768};
    struct Case {
        const char* name;
        Bytes file;
        int32_t rate;
    };
    // The odd NAME chunk makes the reader step over a pad byte; without that step it would look
    // for COMM one byte early.
    const Case cases[] = {
        {"plain",
         form("AIFF",
              {aiffChunk("COMM", kComm44100), aiffChunk("SSND", ssndBody(be16Samples(samples)))}),
         44100},
        {"odd NAME before COMM",
         form("AIFF", {aiffChunk("NAME", Bytes{'a', 'b', 'c'}), aiffChunk("COMM", kComm44100),
                       aiffChunk("SSND", ssndBody(be16Samples(samples)))}),
         44100},
        {"COMM longer than 18 bytes",
         form("AIFF", {aiffChunk("COMM",
                                 [] {
                                     // A 19-byte body tests two things at once: extra bytes after
                                     // the known fields, and the pad byte after an odd size.
                                     Bytes b = commBody(2, 16, 0x400D, 0xAC440000);
                                     b.push_back(9);
                                     return b;
                                 }()),
                       aiffChunk("SSND", ssndBody(be16Samples(samples)))}),
         22050},
    };
    TempFolder dir;
    for (const auto& c : cases) {
        writeFile(dir / "a.aiff", c.file);
        StreamRef s = openAiff(dir / "a.aiff");
        ASSERT_EQ(s->errorCode(), StreamError::Ok) << c.name;
        EXPECT_EQ(s->sampleRate(), c.rate) << c.name;
        EXPECT_EQ(s->channels(), 2);
        EXPECT_EQ(s->length(), 3);
        const auto got = readAll(*s);
        // The factor 16 takes 16-bit values to the sample scale.
        for (size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(got[i], samples[i] * 16) << c.name;
    }
    // 8-bit samples are signed.
    writeFile(dir / "b.aif", form("AIFF", {aiffChunk("COMM", commBody(1, 8, 0x400B, 0xFA000000)),
                                           aiffChunk("SSND", ssndBody(Bytes{0x80, 0x7F, 0xFF}))}));
    StreamRef s = openAiff(dir / "b.aif");
    ASSERT_EQ(s->errorCode(), StreamError::Ok);
    EXPECT_EQ(s->sampleRate(), 8000);
    // 0x80, 0x7F and 0xFF must come out as -128, 127 and -1; an unsigned reading would give other
    // values.
    EXPECT_EQ(readAll(*s), (std::vector<int32_t>{-128 << 12, 127 << 12, -1 << 12}));
}

TEST(AiffReader, Refused) {
    const Bytes ssnd = aiffChunk("SSND", ssndBody(Bytes(8, 0)));
    Bytes shortComm = kComm44100;
    // The two bytes cut off are zeros at the end of the mantissa. Every useful value is still
    // there, so the refusal rests on the size alone.
    shortComm.resize(16);
    struct Case {
        const char* name;
        Bytes file;
        StreamError code;
    };
    // The 24-bit file is the one case that expects CodecMissing: its structure is sound and just
    // its sample width is not supported. Damaged structure and impossible channel counts or rates
    // are Corrupt. 256 channels matters because it would become 0 in an 8-bit count.
    const Case cases[] = {
        {"empty", {}, StreamError::Corrupt},
        {"truncated form header", Bytes{'F', 'O', 'R', 'M', 0, 0, 0}, StreamError::Corrupt},
        {"AIFC", form("AIFC", {aiffChunk("COMM", kComm44100), ssnd}), StreamError::Corrupt},
        {"not a FORM",
         [] {
             Bytes b = form("AIFF", {});
             b[0] = 'X';
             return b;
         }(),
         StreamError::Corrupt},
        {"no COMM", form("AIFF", {ssnd}), StreamError::Corrupt},
        {"short COMM", form("AIFF", {aiffChunk("COMM", shortComm), ssnd}), StreamError::Corrupt},
        {"no SSND", form("AIFF", {aiffChunk("COMM", kComm44100)}), StreamError::Corrupt},
        {"chunk size with top bit",
         form("AIFF",
              {aiffChunk("NAME", Bytes(2, 0), 0x80000002), aiffChunk("COMM", kComm44100), ssnd}),
         StreamError::Corrupt},
        {"chunk larger than the file",
         form("AIFF",
              {aiffChunk("NAME", Bytes(2, 0), 0x10000), aiffChunk("COMM", kComm44100), ssnd}),
         StreamError::Corrupt},
        {"24-bit", form("AIFF", {aiffChunk("COMM", commBody(2, 24, 0x400E, 0xAC440000)), ssnd}),
         StreamError::CodecMissing},
        {"channels 0", form("AIFF", {aiffChunk("COMM", commBody(0, 16, 0x400E, 0xAC440000)), ssnd}),
         StreamError::Corrupt},
        {"channels 256",
         form("AIFF", {aiffChunk("COMM", commBody(256, 16, 0x400E, 0xAC440000)), ssnd}),
         StreamError::Corrupt},
        {"rate 0", form("AIFF", {aiffChunk("COMM", commBody(1, 16, 0, 0)), ssnd}),
         StreamError::Corrupt},
        {"rate too large",
         form("AIFF", {aiffChunk("COMM", commBody(1, 16, 0x40FF, 0xAC440000)), ssnd}),
         StreamError::Corrupt},
        {"rate 196001",
         form("AIFF", {aiffChunk("COMM", commBody(1, 16, 0x4010, 0xBF688000)), ssnd}),
         StreamError::Corrupt},
    };
    TempFolder dir;
    for (const auto& c : cases) {
        // The same path is rewritten for each case, so every opening sees just that case's bytes.
        writeFile(dir / "x.aiff", c.file);
        EXPECT_EQ(openAiff(dir / "x.aiff")->errorCode(), c.code) << c.name;
    }
    EXPECT_EQ(openAiff(dir / "missing.aiff")->errorCode(), StreamError::CannotOpen);
}

// ---- AU -------------------------------------------------------------------------------------

Bytes auFile(uint32_t offset, uint32_t size, uint32_t encoding, uint32_t rate, uint32_t channels,
             const Bytes& data) {
    // Six big-endian 32-bit words make the 24-byte header. A larger offset is filled up with
    // annotation bytes, so the data starts where the header says.
    Bytes b;
    putId(b, ".snd");
    putBe32(b, offset);
    putBe32(b, size);
    putBe32(b, encoding);
    putBe32(b, rate);
    putBe32(b, channels);
    while (b.size() < offset) b.push_back('n');  // annotation
    append(b, data);
    return b;
}

TEST(AuReader, EncodingsAndOffset) {
    // The bytes serve all encodings: three 16-bit values, the last two of them negative, or six
    // one-byte codes.
    const Bytes data = {0x12, 0x34, 0x80, 0x01, 0xFF, 0x7F};
    struct Case {
        const char* name;
        uint32_t encoding, offset, size;
        std::vector<int32_t> expect;
        int32_t peak;
    };
    // Declared sizes shorter than the six bytes must cut the data, so 3 bytes of 8-bit samples
    // give three values and 2 bytes of mu-law give two. The size 0xFFFFFFFF means up to the end of
    // the file and gives all six. In the first case 0xFF7F * 16 - 0x100000 is the same number as
    // the cast form in the second, -129 * 16.
    const Case cases[] = {
        {"16-bit",
         3,
         24,
         6,
         {0x1234 * 16, static_cast<int16_t>(0x8001) * 16, 0xFF7F * 16 - 0x100000},
         kPeak16},
        {"16-bit after an annotation",
         3,
         32,
         6,
         {0x1234 * 16, static_cast<int16_t>(0x8001) * 16, static_cast<int16_t>(0xFF7F) * 16},
         kPeak16},
        {"8-bit signed", 2, 24, 3, {0x12 << 12, 0x34 << 12, -128 << 12}, kPeak16},
        {"mu-law", 1, 24, 2, {muLawToLinear(0x12) * 16, muLawToLinear(0x34) * 16}, 0x7E000},
        {"A-law to the end",
         27,
         24,
         0xFFFFFFFF,
         {aLawToLinear(0x12) * 16, aLawToLinear(0x34) * 16, aLawToLinear(0x80) * 16,
          aLawToLinear(0x01) * 16, aLawToLinear(0xFF) * 16, aLawToLinear(0x7F) * 16},
         0x7E000},
    };
    TempFolder dir;
    for (const auto& c : cases) {
        writeFile(dir / "a.au", auFile(c.offset, c.size, c.encoding, 8000, 1, data));
        StreamRef s = openAu(dir / "a.au");
        ASSERT_EQ(s->errorCode(), StreamError::Ok) << c.name;
        EXPECT_EQ(s->peakBound(), c.peak) << c.name;
        // Mono, so the number of frames equals the number of expected values.
        EXPECT_EQ(s->length(), static_cast<int32_t>(c.expect.size())) << c.name;
        EXPECT_EQ(readAll(*s), c.expect) << c.name;
    }
}

TEST(AuReader, Refused) {
    struct Case {
        const char* name;
        Bytes file;
        StreamError code;
    };
    // Known encodings without a decoder give CodecMissing, while a broken header gives Corrupt.
    // The rate 0x80000000 is negative when read as a signed 32-bit number.
    const Case cases[] = {
        {"empty", {}, StreamError::Corrupt},
        {"truncated header",
         [] {
             Bytes b = auFile(24, 0, 3, 8000, 1, {});
             // Four bytes short of the header, so the channel count is missing.
             b.resize(20);
             return b;
         }(),
         StreamError::Corrupt},
        {"bad magic",
         [] {
             Bytes b = auFile(24, 0, 3, 8000, 1, {});
             b[0] = 'x';
             return b;
         }(),
         StreamError::Corrupt},
        {"encoding 4 (24-bit)", auFile(24, 0, 4, 8000, 1, {}), StreamError::CodecMissing},
        {"encoding 6 (float)", auFile(24, 0, 6, 8000, 1, {}), StreamError::CodecMissing},
        {"encoding 23 (G.721)", auFile(24, 0, 23, 8000, 1, {}), StreamError::CodecMissing},
        {"channels 0", auFile(24, 0, 3, 8000, 0, {}), StreamError::Corrupt},
        {"channels 256", auFile(24, 0, 3, 8000, 256, {}), StreamError::Corrupt},
        {"rate 0", auFile(24, 0, 3, 0, 1, {}), StreamError::Corrupt},
        {"negative rate", auFile(24, 0, 3, 0x80000000, 1, {}), StreamError::Corrupt},
        {"rate 196001", auFile(24, 0, 3, 196001, 1, {}), StreamError::Corrupt},
    };
    TempFolder dir;
    for (const auto& c : cases) {
        writeFile(dir / "x.au", c.file);
        EXPECT_EQ(openAu(dir / "x.au")->errorCode(), c.code) << c.name;
    }
    EXPECT_EQ(openAu(dir / "missing.au")->errorCode(), StreamError::CannotOpen);
    // A header that declares data the file does not have opens as an empty stream.
    writeFile(dir / "y.au", auFile(24, 100, 3, 8000, 1, {}));
    StreamRef s = openAu(dir / "y.au");
    ASSERT_EQ(s->errorCode(), StreamError::Ok);
    EXPECT_EQ(s->length(), 0);
    // Reading an empty stream still fills the buffer, with zeros.
    EXPECT_EQ(readFrames(*s, 50), std::vector<int32_t>(50, 0));
}

// ---- Headerless files ---------------------------------------------------------------------------

// ---- Declared sizes ------------------------------------------------------------------------

TEST(DeclaredSizes, AreCappedByTheBytesTheFileHolds) {
    // 1000 mono frames in every file, whatever its header declares.
    std::vector<int16_t> samples(1000);
    // A sawtooth from -5000 to 4900 in steps of 100. The first value is -5000 and the last, at
    // index 999, is 4900; neither is zero, so both ends of the data can be told from silence.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>((static_cast<int>(i) % 100) * 100 - 5000);
    const Bytes le = pcm16Le(samples);
    const Bytes be = be16Samples(samples);
    // One repeated code that does not decode to zero, one byte per frame.
    const Bytes muLaw(1000, 0x12);
    const Bytes monoComm = commBody(1, 16, 0x400E, 0xAC440000);
    using Opener = StreamRef (*)(const std::string&);
    struct Case {
        const char* name;
        const char* file;
        Bytes bytes;
        Opener open;
        int32_t first;  // the first sample, decoded
    };
    // The declared sizes range from a single frame too many, 2002 bytes for 1001 frames, to nearly
    // 4 GiB. Each file holds 1000 frames, and that is the length every reader must report.
    const Case cases[] = {
        {"PCM WAV declaring 0xFFFFFFF0", "a.wav",
         riffWave({riffChunk("fmt ", fmtBody(1, 1, 8000, 16)), riffChunk("data", le, 0xFFFFFFF0)}),
         openWav, samples[0] * 16},
        {"PCM WAV declaring one frame more", "b.wav",
         riffWave({riffChunk("fmt ", fmtBody(1, 1, 8000, 16)), riffChunk("data", le, 2002)}),
         openWav, samples[0] * 16},
        {"u-law WAV (codec stream) declaring 0xFFFFFFF0", "c.wav",
         riffWave(
             {riffChunk("fmt ", fmtBody(7, 1, 8000, 8)), riffChunk("data", muLaw, 0xFFFFFFF0)}),
         openWav, muLawToLinear(0x12) * 16},
        {"AU declaring 0xFFFFFFF0", "d.au", auFile(24, 0xFFFFFFF0, kAuPcm16, 8000, 1, be), openAu,
         samples[0] * 16},
        {"AIFF declaring 0xFFFFFFFF", "e.aiff",
         form("AIFF", {aiffChunk("COMM", monoComm), aiffChunk("SSND", ssndBody(be), 0xFFFFFFFF)}),
         openAiff, samples[0] * 16},
    };
    TempFolder dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir / c.file, c.bytes);
        StreamRef s = c.open(dir / c.file);
        ASSERT_EQ(s->errorCode(), StreamError::Ok);
        // Before anything is read, and after the data has been read to its end.
        EXPECT_EQ(s->length(), 1000);
        // Asks for 500 frames more than the file holds, so the reads cross the end of the data.
        const std::vector<int32_t> got = readFrames(*s, 1500, 700);
        // Asked again because reading must not change the length.
        EXPECT_EQ(s->length(), 1000);
        EXPECT_EQ(got[0], c.first);
        // The last real frame must be decoded; a length cut one frame short would leave a zero
        // here.
        EXPECT_NE(got[999], 0);
        EXPECT_EQ(std::vector<int32_t>(got.begin() + 1000, got.end()),
                  std::vector<int32_t>(500, 0));
    }
}

TEST(RawReader, CodecsFromByteZero) {
    // Chosen to tell the codecs apart: as 16-bit little-endian the bytes are 0x8000 and 0x7FFF,
    // the two extremes, and as big-endian 0x0080 and 0xFF7F.
    const Bytes data = {0x00, 0x80, 0xFF, 0x7F};
    struct Case {
        int codec;
        uint8_t channels;
        std::vector<int32_t> expect;
    };
    // Mu-law has two codes for zero, 0xFF and 0x7F, hence the two zeros. The A-law case has two
    // channels, and its samples come out in file order as two frames. The two 8-bit cases differ
    // by an offset of 128: byte 0x00 is -128 unsigned and 0 signed.
    const Case cases[] = {
        {kRawMuLaw, 1, {muLawToLinear(0) * 16, muLawToLinear(0x80) * 16, 0, 0}},
        {kRawALaw,
         2,
         {aLawToLinear(0) * 16, aLawToLinear(0x80) * 16, aLawToLinear(0xFF) * 16,
          aLawToLinear(0x7F) * 16}},
        {kRawPcm16Le, 1, {static_cast<int16_t>(0x8000) * 16, 0x7FFF * 16}},
        {kRawPcm8Unsigned, 1, {-128 << 12, 0, 127 << 12, -1 << 12}},
        {kRawPcm8Signed, 1, {0, -128 << 12, -1 << 12, 127 << 12}},
        {kRawPcm16Be, 1, {0x0080 * 16, static_cast<int16_t>(0xFF7F) * 16}},
    };
    TempFolder dir;
    writeFile(dir / "a.raw", data);
    for (const auto& c : cases) {
        StreamRef s = openRaw(dir / "a.raw", RawAudioSettings{11025, c.channels, c.codec});
        ASSERT_EQ(s->errorCode(), StreamError::Ok) << c.codec;
        EXPECT_EQ(s->sampleRate(), 11025);
        EXPECT_EQ(readAll(*s), c.expect) << c.codec;
    }
    // 7 and -1 are the nearest indexes outside the codec list 0..6.
    EXPECT_EQ(openRaw(dir / "a.raw", RawAudioSettings{8000, 1, 7})->errorCode(),
              StreamError::Empty);
    EXPECT_EQ(openRaw(dir / "a.raw", RawAudioSettings{8000, 1, -1})->errorCode(),
              StreamError::Empty);
    EXPECT_EQ(openRaw(dir / "none.raw", RawAudioSettings{8000, 1, 3})->errorCode(),
              StreamError::CannotOpen);
    writeFile(dir / "empty.raw", {});
    StreamRef e = openRaw(dir / "empty.raw", RawAudioSettings{8000, 1, 3});
    // No data is not an error: a file of zero bytes opens as a stream of length 0.
    EXPECT_EQ(e->errorCode(), StreamError::Ok);
    EXPECT_EQ(e->length(), 0);
}

TEST(DialogicAdpcm, FirstCodesByHand) {
    DialogicDecoder d;
    // Code 0: step 16, m = 16 -> 256; the index would go to -1 and is clamped back to 0.
    EXPECT_EQ(d.decode(0), 256);
    // Code 7: 256 - 4 + 16 * 240, and the index moves by 8.
    EXPECT_EQ(d.decode(7), 256 - (256 >> 6) + 16 * 240);
    EXPECT_EQ(d.stepIndex, 8);
    // Code 0xF: negative, step 34.
    const int32_t p = d.predictor;
    // The top bit of the code is the sign, so the same magnitude is subtracted: 4092 - 63 - 8160 =
    // -4131.
    EXPECT_EQ(d.decode(0xF), p - (p >> 6) - 34 * 240);
    EXPECT_EQ(d.stepIndex, 16);
    // The index is clamped into the table at the next code however far it ran.
    for (int i = 0; i < 20; ++i) d.decode(7);
    // The stored index is 48 + 8: each further code 7 starts from the last table entry, 48, and
    // adds 8 again.
    EXPECT_EQ(d.stepIndex, 56);
    const int32_t q = d.predictor;
    // The step used is 1552, the last in the table, though the stored index is past it.
    EXPECT_EQ(d.decode(0), q - (q >> 6) + 1552 * 16);
}

TEST(DialogicAdpcm, SplitReadsDecodeTheSameCodes) {
    TempFolder dir;
    Bytes data(1000);
    uint32_t x = 12345;
    // A fixed seed gives the same bytes on every run. The high bits are taken because the low bits
    // of such a generator repeat quickly.
    for (auto& b : data) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16);
    writeFile(dir / "a.vox", data);
    const RawAudioSettings vox{8000, 1, kRawDialogicAdpcm};
    StreamRef whole = openRaw(dir / "a.vox", vox);
    ASSERT_EQ(whole->errorCode(), StreamError::Ok);
    // Two samples per byte.
    EXPECT_EQ(whole->length(), 2000);
    EXPECT_EQ(whole->channels(), 1);
    EXPECT_EQ(whole->peakBound(), kDialogicPeak);
    std::vector<int32_t> six(6);
    whole->read(six.data(), 6);
    StreamRef split = openRaw(dir / "a.vox", vox);
    std::vector<int32_t> three(6);
    // Three samples end in the middle of a byte, so the second read has to go on with the low half
    // of the byte that the first one began.
    split->read(three.data(), 3);
    split->read(three.data() + 3, 3);
    EXPECT_EQ(three, six);
    // Odd steps over the whole file decode the same as one pass, and reference decoding.
    StreamRef odd = openRaw(dir / "a.vox", vox);
    // An odd step puts the boundaries between reads on both halves of a byte in turn.
    const auto a = readAll(*odd, 7);
    DialogicDecoder ref;
    for (size_t i = 0; i < 2000; ++i) {
        const uint8_t b = data[i / 2];
        // The high four bits are decoded first, then the low four.
        ASSERT_EQ(a[i], ref.decode((i & 1) ? (b & 0xF) : (b >> 4))) << i;
    }
    // Past the end: zeros.
    std::vector<int32_t> tail(5, 1);
    odd->read(tail.data(), 5);
    EXPECT_EQ(tail, std::vector<int32_t>(5, 0));
}

// ---- GSM ----------------------------------------------------------------------------------------

Bytes gsmFrames(int frames, uint32_t seed) {
    Bytes b;
    for (int f = 0; f < frames; ++f) {
        for (size_t i = 0; i < kGsmFrameBytes; ++i) {
            seed = seed * 1103515245 + 12345;
            b.push_back(static_cast<uint8_t>(seed >> 16));
        }
        // Sets the high half of the first byte to the signature 0xD and keeps its low half: 0x3A
        // becomes 0xDA. The decoder skips those four bits, so they do not affect the samples.
        b[b.size() - kGsmFrameBytes] =
            static_cast<uint8_t>(0xD0 | (b[b.size() - kGsmFrameBytes] & 0x0F));
    }
    return b;
}

TEST(GsmReader, LengthSeekAndSplitReads) {
    TempFolder dir;
    const Bytes data = gsmFrames(100, 7);
    ASSERT_EQ(data.size(), 3300u);
    writeFile(dir / "a.gsm", data);
    StreamRef s = openGsm(dir / "a.gsm");
    ASSERT_EQ(s->errorCode(), StreamError::Ok);
    // 3300 / 33 = 100 frames of 160 samples.
    EXPECT_EQ(s->length(), 16000);
    EXPECT_EQ(s->sampleRate(), 8000);
    EXPECT_EQ(s->channels(), 1);
    EXPECT_EQ(s->peakBound(), kGsmPeak);
    const auto whole = readAll(*s, 8192);
    StreamRef t = openGsm(dir / "a.gsm");
    // 77 does not divide 160, so the reads keep stopping inside a frame and the rest must come
    // from the reader's buffer. The result may not depend on the step.
    EXPECT_EQ(readAll(*t, 77), whole);

    // Reference: decode frame by frame.
    GsmDecoder dec;
    std::vector<int32_t> ref(16000);
    // A single decoder runs through all frames, as the state left by one frame shapes the next.
    for (int f = 0; f < 100; ++f) dec.decode(data.data() + f * 33, ref.data() + f * 160);
    EXPECT_EQ(whole, ref);

    // A seek restarts the decoder at the frame holding the position.
    for (int32_t p : {0, 1, 159, 160, 4321, 15999}) {
        s->seek(p);
        EXPECT_EQ(s->position(), p);
        std::vector<int32_t> got(300);
        s->read(got.data(), 300);
        // Compared with a new decoder and not with ref, because a seek clears the state that a
        // straight read would have built up by then.
        GsmDecoder fresh;
        std::vector<int32_t> frames(160 * 4, 0);
        const int first = p / 160;
        // Three frames are enough: the largest index is 159 + 299 = 458, below 480. The second
        // condition keeps the pointer inside the file's data near the end.
        for (int f = 0; f < 3 && first + f < 100; ++f)
            fresh.decode(data.data() + (first + f) * 33, frames.data() + f * 160);
        for (int i = 0; i < 300; ++i) {
            const int32_t expect = p + i < 16000 ? frames[static_cast<size_t>(p % 160 + i)] : 0;
            ASSERT_EQ(got[static_cast<size_t>(i)], expect) << p << "+" << i;
        }
    }
    // A position before the start is allowed. The first ten samples are silence and the eleventh
    // is sample 0 of the file.
    s->seek(-10);
    std::vector<int32_t> lead(20);
    s->read(lead.data(), 20);
    GsmDecoder fresh;
    std::vector<int32_t> f0(160);
    fresh.decode(data.data(), f0.data());
    for (int i = 0; i < 10; ++i) EXPECT_EQ(lead[static_cast<size_t>(i)], 0);
    for (int i = 10; i < 20; ++i)
        EXPECT_EQ(lead[static_cast<size_t>(i)], f0[static_cast<size_t>(i - 10)]);
    // Past the 16000 samples of the file, so the whole read is silence.
    s->seek(20000);
    s->read(lead.data(), 20);
    EXPECT_EQ(lead, std::vector<int32_t>(20, 0));
}

TEST(GsmReader, PartialFrameAndEmptyFile) {
    TempFolder dir;
    Bytes data = gsmFrames(3, 9);
    data.resize(data.size() + 20, 0xAA);  // not a multiple of 33: the partial frame is ignored
    writeFile(dir / "p.gsm", data);
    StreamRef s = openGsm(dir / "p.gsm");
    ASSERT_EQ(s->errorCode(), StreamError::Ok);
    // 119 bytes hold three whole frames, and the 20 bytes left over add nothing to the length.
    EXPECT_EQ(s->length(), 480);
    // Filled with ones to show that the read clears the part after the last whole frame.
    std::vector<int32_t> buf(600, 1);
    s->read(buf.data(), 600);
    for (size_t i = 480; i < 600; ++i) ASSERT_EQ(buf[i], 0) << i;
    writeFile(dir / "e.gsm", {});
    StreamRef e = openGsm(dir / "e.gsm");
    EXPECT_EQ(e->errorCode(), StreamError::Ok);
    EXPECT_EQ(e->length(), 0);
    EXPECT_EQ(openGsm(dir / "missing.gsm")->errorCode(), StreamError::CannotOpen);
}

// ---- Settings, prompt and built-in opening
// -------------------------------------------------------

class SettingsRoot : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("AIRCASTER_ROOT");
        // Copied into a string because a later setenv may invalidate the pointer from getenv.
        if (old) saved_ = old;
        // Kept apart from the text so that a variable set to an empty string is told from one not
        // set at all, and TearDown can restore either state.
        had_ = old != nullptr;
        setenv("AIRCASTER_ROOT", (dir_ / "").c_str(), 1);
    }
    void TearDown() override {
        if (had_)
            setenv("AIRCASTER_ROOT", saved_.c_str(), 1);
        else
            unsetenv("AIRCASTER_ROOT");
    }
    TempFolder dir_;
    std::string saved_;
    bool had_ = false;
};

TEST_F(SettingsRoot, LoadSaveAndDefaults) {
    // The folder is new and holds no settings, so each value is the default passed in or, for the
    // channels, the built-in one.
    RawAudioSettings raw = loadRawSettings(setting::kRawAudioSection, setting::kRawDefaultRate,
                                           setting::kRawDefaultCodec);
    EXPECT_EQ(raw.sampleRate, 44100);
    EXPECT_EQ(raw.channels, 1);
    EXPECT_EQ(raw.codec, 3);
    // Saved in a different section from the one read above. The channel count 0 is stored as it
    // is; the correction to 1 happens on loading.
    saveRawSettings(setting::kVoxAudioSection, RawAudioSettings{6000, 0, 2});
    RawAudioSettings vox = loadRawSettings(setting::kVoxAudioSection, setting::kVoxDefaultRate,
                                           setting::kVoxDefaultCodec);
    EXPECT_EQ(vox.sampleRate, 6000);
    EXPECT_EQ(vox.channels, 1);  // a stored 0 reads as 1
    EXPECT_EQ(vox.codec, 2);
}

TEST_F(SettingsRoot, BuiltinOpeningByExtension) {
    TempFolder dir;
    // The upper-case extension checks that the choice of reader ignores case.
    writeFile(dir / "a.WAV", simpleWav(1, 8000, {1, 2, 3}));
    writeFile(dir / "b.vox", Bytes(10, 0x11));
    writeFile(dir / "c.raw", Bytes(10, 0x11));
    writeFile(dir / "d.gsm", gsmFrames(2, 3));
    StreamRef w = openBuiltinRecording(dir / "a.WAV");
    EXPECT_EQ(w->errorCode(), StreamError::Ok);
    EXPECT_EQ(w->length(), 3);
    StreamRef v = openBuiltinRecording(dir / "b.vox");
    EXPECT_EQ(v->errorCode(), StreamError::Ok);
    EXPECT_EQ(v->length(), 20);  // Dialogic by default
    EXPECT_EQ(v->sampleRate(), 8000);
    StreamRef r = openBuiltinRecording(dir / "c.raw");
    EXPECT_EQ(r->length(), 5);  // 16-bit little-endian by default
    EXPECT_EQ(r->sampleRate(), 44100);
    // The length stays at 5 after this change, as 8-bit stereo also takes 2 bytes per frame; the
    // channels and the rate show that the new settings were read.
    saveRawSettings(setting::kRawAudioSection, RawAudioSettings{16000, 2, kRawPcm8Unsigned});
    r = openBuiltinRecording(dir / "c.raw");
    EXPECT_EQ(r->length(), 5);
    EXPECT_EQ(r->channels(), 2);
    EXPECT_EQ(r->sampleRate(), 16000);
    EXPECT_EQ(openBuiltinRecording(dir / "d.gsm")->length(), 320);
    // ".aiff" is checked as the second spelling of a format, ".ogg" as an extension outside the
    // list.
    EXPECT_TRUE(hasBuiltinReader(".aiff"));
    EXPECT_FALSE(hasBuiltinReader(".ogg"));
}

TEST(BuiltinMessages, WordingPerExtensionAndCode) {
    struct Case {
        const char* path;
        StreamError code;
        const char* message;
    };
    // The pairs show where codes share a text: a missing codec for AIFF reads as corrupt, and GSM
    // gets the check-exists text even for Corrupt. The path with "%s" must come out unchanged,
    // which fails if it is ever used as a pattern.
    const Case cases[] = {
        {"/r/a.wav", StreamError::Corrupt,
         "Cannot open the file \"/r/a.wav\" because it is corrupt."},
        {"/r/a.wav", StreamError::CannotOpen,
         "Cannot open the file \"/r/a.wav\". Check it exists and you have read access."},
        {"/r/a.wav", StreamError::CodecMissing,
         "Cannot open the file \"/r/a.wav\" because the required ACM codec is not installed on "
         "this PC.\r\n\r\nOpen the file with Windows Media Player to auto-install the codec then "
         "reattempt to load it."},
        {"/r/a.wav", StreamError::Empty, "Cannot open the file \"/r/a.wav\"."},
        {"/r/a.mp3", StreamError::CannotOpen,
         "Cannot open the file \"/r/a.mp3\". Check it exists and you have read access."},
        {"/r/a.mp3", StreamError::Corrupt,
         "Cannot open the file \"/r/a.mp3\". It is possibly either corrupt or not a true layer-3 "
         "MPEG file."},
        {"/r/a.aif", StreamError::CodecMissing,
         "Cannot open the file \"/r/a.aif\" because it is corrupt."},
        {"/r/a.au", StreamError::CannotOpen,
         "Cannot open the file \"/r/a.au\". Check it exists and you have read access."},
        {"/r/a.gsm", StreamError::Corrupt,
         "Cannot open the file \"/r/a.gsm\". Check it exists and you have read access."},
        {"/r/100%s.vox", StreamError::Empty,
         "Cannot open the file \"/r/100%s.vox\". Check it exists and you have read access."},
    };
    for (const auto& c : cases) EXPECT_EQ(builtinOpenMessage(c.path, c.code), c.message);
    // A dot in a folder name does not start an extension.
    EXPECT_EQ(fileExtension("/a.b/c"), "");
    EXPECT_EQ(fileExtension("/a/c.WaV"), ".wav");
}

}  // namespace
}  // namespace aircaster
