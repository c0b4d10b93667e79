/*
 * Checks the option parser, the choice of output rate and the PCM decoding, without running the
 * encoder program. The option tests are driven by two tables of whole command lines, which are
 * split into words, parsed and compared with the expected fields or with a piece of the error
 * message. A new option case is therefore a new table row. The last two tests call functions
 * declared outside options.h directly with fixed numbers.
 */
#include "options.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "encoder.h"

namespace mp3enc {
namespace {

// Splits a command line the way the parent's process start does: spaces separate words,
// double quotes group them. The first word (the program path) is dropped.
std::vector<std::string> splitCommandLine(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    bool inQuotes = false;
    // Tells an empty quoted word from no word at all: "" sets it without adding a character, so an
    // empty argument reaches the parser, while a run of spaces adds nothing.
    bool hasWord = false;
    for (char c : line) {
        if (c == '"') {
            // Quotes only switch the grouping and are not copied, so "/data/High/A song.mp3" in
            // quotes stays one word with its space.
            inQuotes = !inQuotes;
            hasWord = true;
        } else if (c == ' ' && !inQuotes) {
            if (hasWord) words.push_back(word);
            word.clear();
            hasWord = false;
        } else {
            word += c;
            hasWord = true;
        }
    }
    // The last word has no space after it, so it is stored here.
    if (hasWord) words.push_back(word);
    if (!words.empty()) words.erase(words.begin());
    return words;
}

ParseResult parseLine(std::string_view line) {
    const std::vector<std::string> words = splitCommandLine(line);
    // These views point into words, which has to live until parseOptions returns. The result keeps
    // its own strings, so it can outlive both.
    const std::vector<std::string_view> args(words.begin(), words.end());
    return parseOptions(args);
}

// One accepted command line and the fields it must give. Rows are filled by position, so a field
// added or moved here must be moved in every row too. The input name has no field because each row
// reads from "-".
struct GoodCase {
    const char* line;
    ChannelMode mode;
    bool downmix;
    int inputChannels;
    bool variable;
    int bitrate;
    int maxBitrate;
    int vbrQuality;
    bool highQuality;
    bool protection;
    int sampleRate;
    bool silent;
    const char* output;
};

constexpr ChannelMode S = ChannelMode::Stereo;
constexpr ChannelMode J = ChannelMode::Joint;
constexpr ChannelMode F = ChannelMode::Forced;
constexpr ChannelMode M = ChannelMode::Mono;

// A bitrate or maxBitrate of 0 means the option was not given; the 128 kbit/s default is applied
// later by cbrKbps() and does not show here. A vbrQuality of 4 is the default where the line has
// no -V.
const GoodCase kGoodCases[] = {
    // The live lines: dial-up (stereo input mixed to mono) and broadband.
    {"\"/opt/x/mp3enc\" -m m -a -b 24 -h -r -x -s 44.100 -S - -", M, true, 2, false, 24, 0, 4, true,
     false, 44100, true, "-"},
    {"\"/opt/x/mp3enc\" -m s -b 56 -h -r -x -s 44.100 -S - -", S, false, 2, false, 56, 0, 4, true,
     false, 44100, true, "-"},
    // The file lines: VBR downmix with protection, the default "High" and "Low" copies.
    {"\"/p\" -a -m m -p -v -b 32 -B 128 -V 4 -r -x -s 22.050 -S - \"/out/file.mp3\"", M, true, 2,
     true, 32, 128, 4, false, true, 22050, true, "/out/file.mp3"},
    {"\"/p\" -m j -b 56 -h -r -x -s 44.100 -S - \"/data/High/A song.mp3\"", J, false, 2, false, 56,
     0, 4, true, false, 44100, true, "/data/High/A song.mp3"},
    {"\"/p\" -a -m m -b 24 -h -r -x -s 22.050 -S - \"/data/Low/A song.mp3\"", M, true, 2, false, 24,
     0, 4, true, false, 22050, true, "/data/Low/A song.mp3"},
    // A mono source: one input channel, no downmix.
    {"\"/p\" -m m -b 24 -h -r -x -s 8.000 -S - \"/o.mp3\"", M, false, 1, false, 24, 0, 4, true,
     false, 8000, true, "/o.mp3"},
    {"\"/p\" -m f -b 64 -r -x -s 11.025 - -", F, false, 2, false, 64, 0, 4, false, false, 11025,
     false, "-"},
    // -V alone turns VBR on; rates written without the trailing zeros.
    {"\"/p\" -V 0 -r -s 48 - -", J, false, 2, true, 0, 0, 0, false, false, 48000, false, "-"},
    {"\"/p\" -r -s 12 -b 320 - -", J, false, 2, false, 320, 0, 4, false, false, 12000, false, "-"},
    {"\"/p\" -r -s 16 -b 8 - -", J, false, 2, false, 8, 0, 4, false, false, 16000, false, "-"},
    {"\"/p\" -r -s 24.000 - -", J, false, 2, false, 0, 0, 4, false, false, 24000, false, "-"},
    {"\"/p\" -r -s 32.0 - -", J, false, 2, false, 0, 0, 4, false, false, 32000, false, "-"},
    {"\"/p\" -r -s 44.1 - -", J, false, 2, false, 0, 0, 4, false, false, 44100, false, "-"},
    {"\"/p\" -r -s 22.05 - -", J, false, 2, false, 0, 0, 4, false, false, 22050, false, "-"},
    // -a without -m means mono; the later of two equal options wins.
    {"\"/p\" -a -r -b 32 -b 40 - -", M, true, 2, false, 40, 0, 4, false, false, 44100, false, "-"},
    // Options may follow the file names.
    {"\"/p\" - - -r -m s", S, false, 2, false, 0, 0, 4, false, false, 44100, false, "-"},
};

TEST(Mp3encOptions, AcceptsEncoderCommandLines) {
    for (const GoodCase& c : kGoodCases) {
        // Adds the command line to a failure message, since all rows share the same checks.
        SCOPED_TRACE(c.line);
        const ParseResult r = parseLine(c.line);
        // A refused line ends the whole test here, so the rows after it are not tried.
        ASSERT_TRUE(r.ok()) << r.error;
        const Options& o = r.options;
        EXPECT_EQ(o.mode, c.mode);
        EXPECT_EQ(o.downmix, c.downmix);
        EXPECT_EQ(o.inputChannels(), c.inputChannels);
        EXPECT_EQ(o.variable, c.variable);
        EXPECT_EQ(o.bitrate, c.bitrate);
        EXPECT_EQ(o.maxBitrate, c.maxBitrate);
        EXPECT_EQ(o.vbrQuality, c.vbrQuality);
        EXPECT_EQ(o.highQuality, c.highQuality);
        EXPECT_EQ(o.protection, c.protection);
        EXPECT_EQ(o.sampleRate, c.sampleRate);
        EXPECT_EQ(o.silent, c.silent);
        EXPECT_EQ(o.input, "-");
        EXPECT_EQ(o.output, c.output);
    }
}

// One refused command line. The match is on a part of the message, so wording around that part can
// change without breaking the row.
struct BadCase {
    const char* line;
    const char* errorPart;  // a piece of the message that names the fault
};

// Each row is meant to break one rule, because the parser reports only the first problem it meets.
// Problems within a word are found during the walk, so they win over the checks made at the end,
// such as a missing -r.
const BadCase kBadCases[] = {
    {"\"/p\" -q 2 -r - -", "unknown option \"-q\""},
    {"\"/p\" --silent -r - -", "unknown option \"--silent\""},
    {"\"/p\" -hr - -", "unknown option \"-hr\""},
    {"\"/p\" -r - - -b", "-b needs a value"},
    {"\"/p\" -r - - -s", "-s needs a value"},
    {"\"/p\" -r - - -m", "-m needs a value"},
    {"\"/p\" -b abc -r - -", "bitrate \"abc\" is not a number"},
    {"\"/p\" -b -24 -r - -", "is not a number"},
    {"\"/p\" -b 24k -r - -", "is not a number"},
    {"\"/p\" -b 99999999999 -r - -", "is not a number"},
    {"\"/p\" -b 4 -r - -", "outside 8..320"},
    {"\"/p\" -b 500 -r - -", "outside 8..320"},
    {"\"/p\" -v -B 1000 -r - -", "outside 8..320"},
    {"\"/p\" -V 10 -r - -", "outside 0..9"},
    {"\"/p\" -V 4.5 -r - -", "is not a number"},
    {"\"/p\" -m d -r - -", "mode \"d\""},
    {"\"/p\" -m ms -r - -", "mode \"ms\""},
    {"\"/p\" -s 44.2 -r - -", "unsupported sample rate \"44.2\""},
    {"\"/p\" -s 44100 -r - -", "unsupported sample rate"},
    {"\"/p\" -s 96 -r - -", "unsupported sample rate"},
    {"\"/p\" -s 44.1001 -r - -", "unsupported sample rate"},
    {"\"/p\" -s 44. -r - -", "unsupported sample rate"},
    {"\"/p\" -s .1 -r - -", "unsupported sample rate"},
    {"\"/p\" -s x -r - -", "unsupported sample rate"},
    {"\"/p\" -r -", "expected an input and an output"},
    {"\"/p\" -r", "expected an input and an output"},
    {"\"/p\" -r - - extra", "unexpected argument \"extra\""},
    {"\"/p\" -r - \"\"", "empty file name"},
    {"\"/p\" -m s -b 56 - -", "-r is required"},
    {"\"/p\" -a -m s -r - -", "-a mixes to mono"},
    {"\"/p\" -m j -a -r - -", "-a mixes to mono"},
    {"\"/p\" -v -b 128 -B 32 -r - -", "minimum bitrate 128 is above maximum 32"},
};

TEST(Mp3encOptions, RefusesBadCommandLinesWithOneLine) {
    for (const BadCase& c : kBadCases) {
        SCOPED_TRACE(c.line);
        const ParseResult r = parseLine(c.line);
        ASSERT_FALSE(r.ok());
        EXPECT_NE(r.error.find(c.errorPart), std::string::npos) << r.error;
        // The program prints the error as one line and adds the line end itself, so the message
        // must not contain one.
        EXPECT_EQ(r.error.find('\n'), std::string::npos) << r.error;
    }
}

// Layer III bitrates run from 32 to 320 kbit/s in MPEG-1, 8 to 160 in MPEG-2 and 8 to 64 in
// MPEG-2.5. So 44100 Hz at 24 halves to 22050, 22050 Hz at 192 doubles to 44100, and 8000 Hz goes
// to 16000 at 96 but to 32000 at 192. Rates that move do so by a factor of 2 or 4, and the
// boundary values 32, 160 and 64 keep their rate.
TEST(Mp3encOutputRate, KeepsTheRateUnlessItsMpegVersionCannotCarryTheBitrate) {
    struct Case {
        int inputRate, kbps, expected;
    };
    const Case cases[] = {
        {44100, 56, 44100},  {44100, 32, 44100}, {44100, 24, 22050},  {44100, 8, 22050},
        {48000, 24, 24000},  {32000, 16, 16000}, {22050, 24, 22050},  {22050, 160, 22050},
        {22050, 192, 44100}, {8000, 64, 8000},   {8000, 96, 16000},   {8000, 192, 32000},
        {11025, 320, 44100}, {12000, 80, 24000}, {48000, 320, 48000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chooseOutputRate(c.inputRate, c.kbps), c.expected)
            << c.inputRate << " Hz at " << c.kbps << " kbit/s";
    }
}

TEST(Mp3encPcm, ReadsLittleEndianSigned16BitSamples) {
    // Low byte first: FF 7F is 0x7FFF, the largest sample, 00 80 is 0x8000, the smallest, and FE
    // FF is 0xFFFE, or -2. Swapped bytes would change all four values.
    const uint8_t bytes[] = {0x01, 0x00, 0xFF, 0x7F, 0x00, 0x80, 0xFE, 0xFF, 0x34};
    int16_t samples[8] = {};
    ASSERT_EQ(decodePcm16le(bytes, samples), 4u);  // the odd last byte is no sample
    EXPECT_EQ(samples[0], 1);
    EXPECT_EQ(samples[1], 32767);
    EXPECT_EQ(samples[2], -32768);
    EXPECT_EQ(samples[3], -2);
}

}  // namespace
}  // namespace mp3enc
