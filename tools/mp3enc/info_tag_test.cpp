/*
 * Tests the information frame and the frame counter on made-up streams, without an encoder.
 * header() and frames() build streams whose frame lengths can be worked out by hand, and the tests
 * feed them to FrameTally and InfoTag. Expected values are literal numbers where a format fixes
 * them, and otherwise are computed from the stream's size and frame starts. Field offsets are
 * written out rather than shared with the implementation, so a change of layout there shows up
 * here.
 */
#include "info_tag.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace mp3enc {
namespace {

FrameHeader header(int version, int rateIndex, int channelMode, int bitrateIndex) {
    FrameHeader h;
    h.version = version;
    h.rateIndex = rateIndex;
    h.channelMode = channelMode;
    h.bitrateIndex = bitrateIndex;
    // Set so that the tests can see the bit carried from the stream's header into the tag.
    h.original = 1;
    return h;
}

// A stream of `count` frames of `h`, every third padded, filled with bytes that are no header.
std::vector<uint8_t> frames(FrameHeader h, int count) {
    // The filler is at most 0x66, never 0xFF, so a counter that lost its place could not find a
    // header in a body.
    std::vector<uint8_t> out;
    for (int i = 0; i < count; ++i) {
        h.padding = i % 3 == 2;
        const std::array<uint8_t, 4> head = h.bytes();
        out.insert(out.end(), head.begin(), head.end());
        out.resize(out.size() + h.frameBytes() - 4, static_cast<uint8_t>(0x11 * (i % 7)));
    }
    return out;
}

uint32_t read32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

TEST(InfoTagTest, Crc16IsTheOneTheLameExtensionUses) {
    const std::string check = "123456789";
    // 0xBB3D is the published check value of this CRC for the digits 1 to 9.
    EXPECT_EQ(crc16({reinterpret_cast<const uint8_t*>(check.data()), check.size()}), 0xBB3D);
    // Continued from an earlier value, as a stream written in pieces is.
    const auto* bytes = reinterpret_cast<const uint8_t*>(check.data());
    EXPECT_EQ(crc16({bytes + 4, 5}, crc16({bytes, 4})), 0xBB3D);
}

TEST(InfoTagTest, TallyCountsTheSameFramesWhateverPiecesTheyArriveIn) {
    const FrameHeader low = header(2, 0, 3, 3);  // MPEG-2 22.05 kHz mono 24 kbit/s: 78 bytes
    // 40 frames, of which 13 are padded to 79 bytes.
    const std::vector<uint8_t> stream = frames(low, 40);
    FrameTally whole;
    whole.add(stream);
    ASSERT_TRUE(whole.whole());
    EXPECT_EQ(whole.frames(), 40u);
    EXPECT_EQ(whole.bytes(), stream.size());
    EXPECT_EQ(whole.frameStart(3), 78u * 3 + 1);  // after two frames and one padded
    EXPECT_EQ(whole.crc(), crc16(stream));
    // The sizes sit around the edges: 1 and 3 split headers, 4 and 5 end at or just after the
    // first one, 77 and 79 drift against the 78-byte frames, and 1000 spans many frames.
    for (size_t piece : {1u, 3u, 4u, 5u, 77u, 79u, 1000u}) {
        FrameTally split;
        for (size_t at = 0; at < stream.size(); at += piece) {
            split.add(
                std::span<const uint8_t>(stream).subspan(at, std::min(piece, stream.size() - at)));
        }
        SCOPED_TRACE(piece);
        EXPECT_TRUE(split.whole());
        EXPECT_EQ(split.frames(), whole.frames());
        EXPECT_EQ(split.crc(), whole.crc());
        // The last frame's start shows that no offset drifted on the way: 39 * 78 + 13 = 3055.
        EXPECT_EQ(split.frameStart(39), whole.frameStart(39));
    }
}

TEST(InfoTagTest, TallyIsNotWholeForACutFrameOrBytesThatAreNoFrame) {
    const std::vector<uint8_t> stream = frames(header(3, 0, 1, 4), 5);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // Each case fails another condition of whole(): the first leaves 10 bytes to skip, the second
    // leaves 2 header bytes collected, and the third has no frame start. 182 is the length of the
    // first frame, at 56 kbit/s and 44100 Hz.
    std::vector<Case> cases = {
        {"cut in the last frame", {stream.begin(), stream.end() - 10}},
        {"cut in a header", {stream.begin(), stream.begin() + 182 + 2}},
        {"no frame", {}},
    };
    std::vector<uint8_t> junk = stream;
    // The counter reads 00 01 FF FB where the second header should start and gives up there.
    junk.insert(junk.begin() + 182, {0x00, 0x01});  // the second header is not where it belongs
    cases.push_back({"bytes between frames", junk});
    std::vector<uint8_t> layer2 = stream;
    // Replaces the layer bits, 01 for Layer III, with 10 for Layer II, and leaves the version and
    // CRC bits alone.
    layer2[1] = static_cast<uint8_t>((layer2[1] & ~0x06) | 0x04);
    cases.push_back({"another layer", layer2});
    for (const Case& c : cases) {
        FrameTally tally;
        tally.add(c.bytes);
        EXPECT_FALSE(tally.whole()) << c.what;
    }
}

TEST(InfoTagTest, TagFrameHasTheStreamsFormatAndTheSmallestBitrateThatHoldsIt) {
    struct Case {
        FrameHeader stream;
        int minKbps;
        int kbps;
    };
    // Room needed is 169 bytes for MPEG-2 and 2.5 mono and 192 for MPEG-1 stereo. The 48 kHz case
    // meets it exactly: 144 * 64000 / 48000 = 192, which pins the comparison as "at least". In the
    // 8 kHz case the next lower bitrate, 16 kbit/s, would give only 144 bytes.
    const Case cases[] = {
        {header(2, 0, 3, 3), 24, 56},    // 22.05 kHz mono 24 kbit/s: 78-byte frames are too small
        {header(3, 0, 1, 4), 56, 64},    // 44.1 kHz joint 56 kbit/s: 182 bytes, 192 needed
        {header(3, 0, 1, 9), 128, 128},  // large enough: the stream's own bitrate
        {header(3, 1, 0, 1), 0, 64},     // 48 kHz stereo, variable bitrate
        {header(0, 2, 3, 3), 24, 24},    // 8 kHz mono 24 kbit/s: 216 bytes hold it
    };
    for (const Case& c : cases) {
        const std::optional<InfoTag> tag = InfoTag::forStream(c.stream, c.minKbps);
        ASSERT_TRUE(tag);
        EXPECT_EQ(tag->header().bitrateKbps(), c.kbps);
        const std::vector<uint8_t> frame = tag->placeholder();
        ASSERT_EQ(frame.size(), tag->size());
        const std::optional<FrameHeader> back =
            parseFrameHeader(std::span<const uint8_t, 4>(frame.data(), 4));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->version, c.stream.version);
        EXPECT_EQ(back->sampleRate(), c.stream.sampleRate());
        EXPECT_EQ(back->channelMode, c.stream.channelMode);
        EXPECT_EQ(back->original, 1);
        EXPECT_FALSE(back->protection);
        // Silent: all side information is zero.
        for (size_t i = 4; i < frame.size(); ++i) ASSERT_EQ(frame[i], 0) << i;
    }
    // No MPEG-2 bitrate reaches 200 kbit/s.
    EXPECT_FALSE(InfoTag::forStream(header(2, 0, 3, 3), 200));
}

TEST(InfoTagTest, FinishedFrameCarriesCountsDelaysAndCrcs) {
    const FrameHeader low = header(2, 0, 3, 3);
    const std::optional<InfoTag> tag = InfoTag::forStream(low, 24);
    ASSERT_TRUE(tag);
    // 200 frames of 78 bytes and 100 of 79 make 23500 bytes; with the 182-byte tag the file has
    // 23682.
    const std::vector<uint8_t> stream = frames(low, 300);
    FrameTally tally;
    tally.add(stream);
    EncoderFacts facts;
    facts.encoder = "LAME3.100";
    facts.bitrateKbps = 24;
    facts.delay = 576;
    facts.padding = 1234;
    facts.inputRate = 22050;
    const std::optional<std::vector<uint8_t>> frame = tag->finish(tally, facts);
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->size(), tag->size());
    // From here x is the start of the Xing header, and the offsets match those in InfoTag::finish.
    const uint8_t* x = frame->data() + 4 + 9;  // after MPEG-2 mono side information
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(x), 4), "Info");
    EXPECT_EQ(read32(x + 4), 0x0Fu);
    EXPECT_EQ(read32(x + 8), 300u);
    const uint32_t total = static_cast<uint32_t>(tag->size() + stream.size());
    EXPECT_EQ(read32(x + 12), total);
    // The seek table rises from the start to near the end of the file.
    EXPECT_EQ(x[16], tag->size() * 256 / total);
    // Entry 50 points at frame 150: (182 + 11750) * 256 / 23682 = 128, about half of the file.
    EXPECT_EQ(x[16 + 50], (tag->size() + tally.frameStart(150)) * 256 / total);
    EXPECT_GE(x[16 + 99], 250);
    // The Xing header takes 120 bytes, and the extension follows directly.
    const uint8_t* lame = x + 120;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(lame), 9), "LAME3.100");
    EXPECT_EQ(lame[9], 1);  // constant bitrate
    EXPECT_EQ(lame[20], 24);
    // The delay's low four bits and the padding's high four share byte 22, so both values are put
    // together again from two bytes.
    EXPECT_EQ((lame[21] << 4) | (lame[22] >> 4), 576);
    EXPECT_EQ(((lame[22] & 0x0F) << 8) | lame[23], 1234);
    EXPECT_EQ(read32(lame + 28), total);
    EXPECT_EQ((lame[32] << 8) | lame[33], crc16(stream));
    // 4 + 9 + 120 + 34 = 167 bytes come before the frame's own checksum.
    const auto covered = static_cast<size_t>(lame + 34 - frame->data());
    EXPECT_EQ((lame[34] << 8) | lame[35], crc16({frame->data(), covered}));
    EXPECT_EQ(covered + 2, 4 + 9 + 156u);

    // A variable stream is named Xing.
    facts.variable = true;
    // finish() changes neither the tag nor the tally, so the same pair can be used again.
    const std::optional<std::vector<uint8_t>> vbr = tag->finish(tally, facts);
    ASSERT_TRUE(vbr);
    EXPECT_EQ(std::memcmp(vbr->data() + 13, "Xing", 4), 0);

    // A stream of another format than the tag's gets none.
    FrameTally other;
    other.add(frames(header(3, 0, 1, 4), 10));
    EXPECT_FALSE(tag->finish(other, facts));
    FrameTally stereo;
    // Version and rate match the tag here; only the channel mode differs, so this reaches the mono
    // check.
    stereo.add(frames(header(2, 0, 1, 3), 10));
    EXPECT_FALSE(tag->finish(stereo, facts));
}

}  // namespace
}  // namespace mp3enc
