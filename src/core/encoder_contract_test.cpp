/*
 * Compares the command lines as text without running an encoder, so in the full comparisons a
 * moved option or a lost space fails too.
 */
#include "core/encoder_contract.h"

#include <gtest/gtest.h>

namespace aircaster {
namespace {

TEST(EncoderContract, LiveCommandLines) {
    // The limit itself, which would turn stereo if the comparison became a plain "less than".
    EXPECT_EQ(liveEncoderCommandLine("/opt/mp3enc", 24),
              "\"/opt/mp3enc\" -m m -a -b 24 -h -r -x -s 44.100 -S - -");
    EXPECT_EQ(liveEncoderCommandLine("/opt/mp3enc", 8),
              "\"/opt/mp3enc\" -m m -a -b 8 -h -r -x -s 44.100 -S - -");
    EXPECT_EQ(liveEncoderCommandLine("/opt/mp3enc", 56),
              "\"/opt/mp3enc\" -m s -b 56 -h -r -x -s 44.100 -S - -");
}

TEST(EncoderContract, FileCommandLines) {
    // The -h expected below comes from highQuality, left at its default of true.
    FileEncoding cbr;
    cbr.mode = 's';
    cbr.bitrate = 56;
    cbr.sampleRate = 44100;
    EXPECT_EQ(fileEncoderCommandLine("/e", cbr, "/d/High/x.mp3"),
              "\"/e\" -m s -b 56 -h -r -x -s 44.100 -S - \"/d/High/x.mp3\"");
    // highQuality is true here as well, but the variable branch ignores it, so no -h is expected.
    FileEncoding vbr;
    vbr.downmix = true;
    vbr.mode = 'm';
    vbr.protection = true;
    vbr.variable = true;
    vbr.bitrate = 16;
    vbr.maxBitrate = 32;
    vbr.quality = 6;
    vbr.sampleRate = 22050;
    EXPECT_EQ(fileEncoderCommandLine("/e", vbr, "/o.mp3"),
              "\"/e\" -a -m m -p -v -b 16 -B 32 -V 6 -r -x -s 22.050 -S - \"/o.mp3\"");
    vbr.sampleRate = 8000;
    EXPECT_NE(fileEncoderCommandLine("/e", vbr, "/o.mp3").find(" -s 8.000 "), std::string::npos);
}

}  // namespace
}  // namespace aircaster
