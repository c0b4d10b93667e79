/*
 * Pins down the rate table and the exact command lines built for the encoder. The rate tests call
 * chooseEncoderRate alone and need no registered encoder. The command tests share a fixture that
 * registers one, and compare the whole string, so a change in option order or spacing fails them
 * too. A last test leaves the encoder unregistered and checks what the caller still gets.
 */
#include "recordings/encoder_command.h"

#include <gtest/gtest.h>

#include "recordings/recordings_test_support.h"

namespace aircaster {
namespace {

TEST(ChooseEncoderRate, SnapsToTheEncoderRates) {
    // The three bitrates cover the three paths: 56 triggers neither threshold, 24 is under the
    // low-rate limit of 32, and 192 is over the high-rate limit of 160.
    const EncoderSettings at56 = recordingEncoderSettings(56);
    const EncoderSettings at24 = recordingEncoderSettings(24);
    const EncoderSettings at192 = recordingEncoderSettings(192);
    struct Case {
        // A reference, so the settings above must outlive the table.
        const EncoderSettings& settings;
        int32_t in, out;
    } cases[] = {
        {at56, 44100, 44100},  {at56, 48000, 48000},  {at56, 96000, 48000},  {at56, 47999, 44100},
        {at56, 44101, 44100},  {at56, 32001, 44100},  {at56, 32000, 32000},  {at56, 24001, 32000},
        {at56, 24000, 24000},  {at56, 23999, 22050},  {at56, 22050, 22050},  {at56, 16001, 22050},
        {at56, 16000, 16000},  {at56, 12000, 11025},  {at56, 11025, 11025},  {at56, 8001, 11025},
        {at56, 8000, 8000},    {at56, 6000, 8000},    {at24, 44100, 22050},  {at24, 48000, 22050},
        {at24, 22050, 22050},  {at24, 8000, 8000},    {at192, 22050, 44100}, {at192, 8000, 44100},
        {at192, 32000, 32000}, {at192, 48000, 48000},
    };
    // The inputs sit on both sides of the range edges, such as 32000, which stays, and 32001,
    // which becomes 44100.
    for (const auto& c : cases) {
        EXPECT_EQ(chooseEncoderRate(c.settings, c.in), c.out)
            << c.in << " at " << c.settings.bitrate;
    }
    // Variable bitrate: the minimum decides the low-rate cut, the maximum the high-rate rule.
    EncoderSettings vbr;
    vbr.constantBitrate = 0;
    vbr.variableMinimum = 16;
    vbr.variableMaximum = 192;
    // The minimum of 16 is below 32, so 44100 is cut to 22050. The high-rate rule does not apply,
    // because the source is not below 32000.
    EXPECT_EQ(chooseEncoderRate(vbr, 44100), 22050);
    // Here both rules could apply; the maximum of 192 is tested first and raises the rate.
    EXPECT_EQ(chooseEncoderRate(vbr, 22050), 44100);
}

// GoogleTest constructs root_ with the fixture, before SetUp, so the encoder is registered while
// the scoped root is in place.
class BuildEncoderCommand : public ::testing::Test {
protected:
    void SetUp() override { testing::registerEncoder(); }
    std::string build(int kbps, uint8_t channels, int32_t rate, uint8_t& fed, int32_t& fedRate) {
        std::string command;
        // EXPECT rather than ASSERT, because ASSERT macros return without a value and cannot be
        // used in a function that returns a string.
        EXPECT_TRUE(buildEncoderCommand(recordingEncoderSettings(kbps), channels, fed, rate,
                                        fedRate, "/data/High/My Song.mp3", command));
        return command;
    }
    std::string encoder() const { return "\"" + std::string(AIRCASTER_BIN_DIR) + "/mp3enc\""; }
    testing::ScopedAircasterRoot root_;
};

// The rows at 24 and 20 kbit/s show the two ways to mono. At 24 a stereo source is still fed as
// two channels and " -a" asks for the mix; at 20 one channel is fed and " -a" is gone.
TEST_F(BuildEncoderCommand, ChannelsRatesAndOptions) {
    struct Case {
        int kbps;
        uint8_t channels;
        int32_t rate;
        uint8_t fed;
        int32_t fedRate;
        const char* options;
    } cases[] = {
        {56, 2, 44100, 2, 44100, " -m j -b 56 -h -r -x -s 44.100 -S - "},
        {24, 2, 44100, 2, 22050, " -a -m m -b 24 -h -r -x -s 22.050 -S - "},
        {24, 1, 8000, 1, 8000, " -m m -b 24 -h -r -x -s 8.000 -S - "},
        {56, 1, 8000, 1, 8000, " -m m -b 56 -h -r -x -s 8.000 -S - "},
        {20, 2, 44100, 1, 22050, " -m m -b 20 -h -r -x -s 22.050 -S - "},
        {192, 2, 22050, 2, 44100, " -m j -b 192 -h -r -x -s 44.100 -S - "},
        // More than two channels are fed as stereo (mixed down before the encoder).
        {56, 6, 48000, 2, 48000, " -m j -b 56 -h -r -x -s 48.000 -S - "},
        {24, 6, 48000, 2, 22050, " -a -m m -b 24 -h -r -x -s 22.050 -S - "},
    };
    for (const auto& c : cases) {
        // Zero is not an expected value in any row, so an output left unset shows up.
        uint8_t fed = 0;
        int32_t fedRate = 0;
        EXPECT_EQ(build(c.kbps, c.channels, c.rate, fed, fedRate),
                  encoder() + c.options + "\"/data/High/My Song.mp3\"")
            << c.kbps << " " << int(c.channels) << " " << c.rate;
        EXPECT_EQ(fed, c.fed);
        EXPECT_EQ(fedRate, c.fedRate);
    }
}

TEST_F(BuildEncoderCommand, OtherSettingsFields) {
    EncoderSettings s = recordingEncoderSettings(64);
    s.errorProtection = 1;
    s.highQuality = 0;
    s.channelMode = 9;  // counts as joint stereo
    uint8_t fed = 0;
    int32_t rate = 0;
    std::string command;
    ASSERT_TRUE(buildEncoderCommand(s, 2, fed, 44100, rate, "o.mp3", command));
    EXPECT_EQ(command, encoder() + " -m j -p -b 64 -r -x -s 44.100 -S - \"o.mp3\"");
    // Starts again from the defaults, which drops the protection and mode set above. The variable
    // minimum of 32 is not below the low-rate limit, so 44100 stays. The expected line has no "
    // -h", although highQuality is 1 by default.
    s = EncoderSettings{};
    s.constantBitrate = 0;
    ASSERT_TRUE(buildEncoderCommand(s, 2, fed, 44100, rate, "o.mp3", command));
    EXPECT_EQ(command, encoder() + " -m j -v -b 32 -B 128 -V 4 -r -x -s 44.100 -S - \"o.mp3\"");
}

// The name holds text that looks like another option. Each inner quote must come out with a
// backslash, so that the whole name remains one argument.
TEST_F(BuildEncoderCommand, AQuoteInTheOutputNameStaysInTheName) {
    uint8_t fed = 0;
    int32_t rate = 0;
    std::string command;
    ASSERT_TRUE(buildEncoderCommand(recordingEncoderSettings(56), 2, fed, 44100, rate,
                                    "/d/a\" -o \"b.mp3", command));
    EXPECT_EQ(command, encoder() + " -m j -b 56 -h -r -x -s 44.100 -S - \"/d/a\\\" -o \\\"b.mp3\"");
}

TEST(BuildEncoderCommandWithoutEncoder, FailsWhenTheComponentIsNotRegistered) {
    testing::ScopedAircasterRoot root;
    uint8_t fed = 0;
    int32_t rate = 0;
    std::string command;
    EXPECT_FALSE(
        buildEncoderCommand(recordingEncoderSettings(56), 2, fed, 44100, rate, "o", command));
    // Channels and rate are worked out before the encoder is looked up, so they hold even on
    // failure.
    EXPECT_EQ(fed, 2);
    EXPECT_EQ(rate, 44100);
}

}  // namespace
}  // namespace aircaster
