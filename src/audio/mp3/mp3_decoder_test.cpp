// The frame decoder on frames assembled bit by bit: intensity stereo, whose ratios the encoders
// at hand never produce, and mixed start and stop blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "audio/audio_stream.h"
#include "audio/mp3/mp3_decoder.h"
#include "testing/temp_folder.h"
#include "testing/wait_until.h"

namespace aircaster::mp3 {
namespace {

class BitWriter {
public:
    void put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            if (bit_ % 8 == 0) bytes_.push_back(0);
            if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> (bit_ % 8));
            ++bit_;
        }
    }
    std::vector<uint8_t>& bytes() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    size_t bit_ = 0;
};

constexpr uint32_t kMpeg1Intensity = 0xFFFB9050;  // MPEG-1, 128 kbit/s, 44100 Hz, joint, intensity
constexpr uint32_t kMpeg2Intensity = 0xFFF38050;  // MPEG-2, 64 kbit/s, 22050 Hz, joint, intensity

struct Layout {
    uint32_t header;
    int intensityScale;  // MPEG-2: the bit at the end of the right channel's scalefac_compress
};

// One frame: in every granule the left channel holds +1 at lines 0 and 3 (Huffman table 1), the
// right channel nothing but intensity positions `position` in 3-bit scale factors: bands 0..10
// in MPEG-1 (scalefac_compress 4), bands 0..6 in MPEG-2 (intensity form, slen 3, 0, 0).
std::vector<uint8_t> intensityFrame(const Layout& f, int position) {
    const Mp3FrameHeader h = parseFrameHeader(f.header);
    const bool mpeg1 = h.version == 0;
    constexpr int kLeftBits = 2 + 1 + 3 + 1;  // "01" + sign for (1,0), "001" + sign for (0,1)
    const int rightBands = mpeg1 ? 11 : 7;
    BitWriter side;
    side.put(0, mpeg1 ? 9 : 8);  // main_data_begin
    side.put(0, mpeg1 ? 3 : 2);  // private bits
    if (mpeg1) side.put(0, 8);   // scfsi of both channels
    for (int gr = 0; gr < h.granules(); ++gr) {
        for (int ch = 0; ch < 2; ++ch) {
            side.put(ch == 0 ? kLeftBits : static_cast<uint32_t>(rightBands * 3), 12);
            side.put(ch == 0 ? 2 : 0, 9);  // big_values
            side.put(210, 8);              // global_gain: unit gain
            if (mpeg1) {
                side.put(ch == 0 ? 0 : 4, 4);  // no factors / slen1 3, slen2 0
            } else {
                // 9 bits: 8 of compression (108: slen 3, 0, 0) and the intensity-scale bit.
                side.put(ch == 0 ? 0 : (108u << 1) | static_cast<uint32_t>(f.intensityScale), 9);
            }
            side.put(0, 1);                // no window switching
            side.put(ch == 0 ? 1 : 0, 5);  // table_select
            side.put(0, 5);
            side.put(0, 5);
            side.put(15, 4);             // region0_count
            side.put(0, 3);              // region1_count
            side.put(0, mpeg1 ? 3 : 2);  // (preflag,) scalefac_scale, count1table_select
        }
    }
    BitWriter main;
    for (int gr = 0; gr < h.granules(); ++gr) {
        main.put(0b01, 2);  // (1, 0)
        main.put(0, 1);
        main.put(0b001, 3);  // (0, 1)
        main.put(0, 1);
        for (int band = 0; band < rightBands; ++band) main.put(static_cast<uint32_t>(position), 3);
    }
    std::vector<uint8_t> body(static_cast<size_t>(h.frameBytes - 4), 0);
    std::copy(side.bytes().begin(), side.bytes().end(), body.begin());
    std::copy(main.bytes().begin(), main.bytes().end(), body.begin() + h.sideInfoBytes());
    return body;
}

// Decodes three identical frames; returns the last one's interleaved samples.
std::vector<int32_t> decode(const Layout& f, int position) {
    const Mp3FrameHeader h = parseFrameHeader(f.header);
    Mp3Decoder decoder(h);
    std::vector<uint8_t> body = intensityFrame(f, position);
    std::vector<int32_t> out(static_cast<size_t>(h.samplesPerFrame()) * 2);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(decoder.decodeFrame(h, body.data(), static_cast<int>(body.size()), out.data()));
    }
    return out;
}

TEST(Mp3Decoder, IntensityStereoSplitsTheLeftChannelByPosition) {
    const Layout layouts[] = {{kMpeg1Intensity, 0}, {kMpeg2Intensity, 0}, {kMpeg2Intensity, 1}};
    for (const Layout& f : layouts) {
        const bool mpeg1 = f.header == kMpeg1Intensity;
        SCOPED_TRACE(mpeg1 ? "MPEG-1" : f.intensityScale ? "MPEG-2, scale 1" : "MPEG-2, scale 0");
        // Position 7 is the illegal one of a 3-bit factor: the band is not intensity-coded.
        const std::vector<int32_t> unsplit = decode(f, 7);
        double peak = 0;
        for (size_t i = 0; i < unsplit.size(); i += 2) {
            ASSERT_EQ(unsplit[i + 1], 0);  // the right channel stays silent
            peak = std::max(peak, std::fabs(static_cast<double>(unsplit[i])));
        }
        ASSERT_GT(peak, 1000.0);
        for (int position = 0; position < 7; ++position) {
            SCOPED_TRACE(position);
            double left;
            double right;
            if (mpeg1) {
                const double ratio = std::tan(position * M_PI / 12);
                left = position == 6 ? 1.0 : ratio / (1 + ratio);
                right = position == 6 ? 0.0 : 1 / (1 + ratio);
            } else {
                // Odd positions lower the left channel, even ones the right, by io^((p + 1) / 2).
                const double io = f.intensityScale ? std::pow(2.0, -0.5) : std::pow(2.0, -0.25);
                const double k = std::pow(io, (position + 1) / 2);
                left = position % 2 ? k : 1.0;
                right = position % 2 ? 1.0 : k;
            }
            const std::vector<int32_t> out = decode(f, position);
            for (size_t i = 0; i < out.size(); i += 2) {
                ASSERT_NEAR(out[i], unsplit[i] * left, 2.0) << "sample " << i / 2;
                ASSERT_NEAR(out[i + 1], unsplit[i] * right, 2.0) << "sample " << i / 2;
            }
        }
    }
}

constexpr uint32_t kMpeg1Mono = 0xFFFB90C0;  // MPEG-1, 128 kbit/s, 44100 Hz, mono

// One mono frame whose two granules hold +1 at lines 0, 10 and 18 (Huffman table 1): content
// in subbands 0 and 1 only. With `blockType` 0 there is no window switching; otherwise the
// granules are window-switched blocks of that type with the mixed flag as given.
std::vector<uint8_t> lowSubbandFrame(int blockType, bool mixed) {
    const Mp3FrameHeader h = parseFrameHeader(kMpeg1Mono);
    constexpr int kPairs = 18;  // big_values: lines 0..35, all in region 0
    const auto isOne = [](int pair) { return pair == 0 || pair == 5 || pair == 9; };
    constexpr int kBits = 3 * 3 + (kPairs - 3);  // "01" + sign for (1,0), "1" for (0,0)
    BitWriter side;
    side.put(0, 9);  // main_data_begin
    side.put(0, 5);  // private bits
    side.put(0, 4);  // scfsi
    for (int gr = 0; gr < 2; ++gr) {
        side.put(kBits, 12);
        side.put(kPairs, 9);
        side.put(200, 8);  // global_gain: well below full scale
        side.put(0, 4);    // scalefac_compress: no scale factors
        side.put(blockType != 0, 1);
        if (blockType != 0) {
            side.put(static_cast<uint32_t>(blockType), 2);
            side.put(mixed, 1);
            side.put(1, 5);  // table_select of region 0 (36 lines with window switching)
            side.put(0, 5);
            side.put(0, 9);  // subblock gains
        } else {
            side.put(1, 5);
            side.put(0, 5);
            side.put(0, 5);
            side.put(7, 4);  // region0_count 7: region 0 ends at line 36, as above
            side.put(0, 3);
        }
        side.put(0, 3);  // preflag, scalefac_scale, count1table_select
    }
    BitWriter main;
    for (int gr = 0; gr < 2; ++gr) {
        for (int pair = 0; pair < kPairs; ++pair) {
            if (isOne(pair)) {
                main.put(0b01, 2);
                main.put(0, 1);
            } else {
                main.put(1, 1);
            }
        }
    }
    std::vector<uint8_t> body(static_cast<size_t>(h.frameBytes - 4), 0);
    std::copy(side.bytes().begin(), side.bytes().end(), body.begin());
    std::copy(main.bytes().begin(), main.bytes().end(), body.begin() + h.sideInfoBytes());
    return body;
}

constexpr int kRunFrames = 4;

// kRunFrames frames in a row, decoded; all their samples.
std::vector<int32_t> decodeRun(const std::vector<uint8_t>& body) {
    const Mp3FrameHeader h = parseFrameHeader(kMpeg1Mono);
    Mp3Decoder decoder(h);
    std::vector<int32_t> out(static_cast<size_t>(h.samplesPerFrame()) * kRunFrames);
    for (int i = 0; i < kRunFrames; ++i) {
        EXPECT_TRUE(decoder.decodeFrame(h, body.data(), static_cast<int>(body.size()),
                                        out.data() + i * h.samplesPerFrame()));
    }
    return out;
}

// What libmpg123 makes of a file of these frames: 16-bit samples.
std::vector<int16_t> referenceDecode(const std::vector<uint8_t>& body, int frames) {
    testing::TempFolder dir;
    const std::string mp3 = dir / "frames.mp3";
    const std::string raw = dir / "frames.raw";
    {
        std::ofstream out(mp3, std::ios::binary);
        const char header[] = {'\xFF', '\xFB', '\x90', '\xC0'};  // kMpeg1Mono
        for (int i = 0; i < frames; ++i) {
            out.write(header, 4);
            out.write(reinterpret_cast<const char*>(body.data()),
                      static_cast<std::streamsize>(body.size()));
        }
    }
    const std::string cmd = "mpg123 -q --no-gapless -s '" + mp3 + "' > '" + raw + "' 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(raw, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> pcm(bytes.size() / 2);
    for (size_t i = 0; i < pcm.size(); ++i) {
        pcm[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | (bytes[2 * i + 1] << 8));
    }
    return pcm;
}

TEST(Mp3Decoder, MixedStartAndStopBlocksTransformTheirTwoLowSubbandsAsNormalBlocks) {
    // The mixed flag on a start or stop block means that subbands 0 and 1 take the normal
    // window; the content here lies in those two subbands only, so the frames decode exactly
    // like normal blocks, and like libmpg123 decodes them.
    ASSERT_EQ(std::system("command -v mpg123 >/dev/null"), 0) << "mpg123 is missing";
    const std::vector<int32_t> normal = decodeRun(lowSubbandFrame(0, false));
    double peak = 0;
    for (int32_t v : normal) peak = std::max(peak, std::fabs(static_cast<double>(v)));
    ASSERT_GT(peak, 10000.0);
    ASSERT_LT(peak, kPeak16);
    const auto largestDifference = [&](const std::vector<int32_t>& out) {
        double diff = 0;
        for (size_t i = 0; i < normal.size(); ++i) {
            diff = std::max(diff, std::fabs(static_cast<double>(out[i]) - normal[i]));
        }
        return diff;
    };
    for (int blockType : {1, 3}) {
        SCOPED_TRACE(blockType == 1 ? "start block" : "stop block");
        const std::vector<uint8_t> body = lowSubbandFrame(blockType, true);
        const std::vector<int32_t> ours = decodeRun(body);
        EXPECT_LE(largestDifference(ours), 1.0);
        const std::vector<int16_t> theirs = referenceDecode(body, kRunFrames);
        ASSERT_EQ(theirs.size(), ours.size());
        double worst = 0;
        for (size_t i = 0; i < ours.size(); ++i) {
            worst =
                std::max(worst, std::fabs(static_cast<double>(toPcm16Sample(ours[i])) - theirs[i]));
        }
        EXPECT_LE(worst, 2.0);
        // Without the flag the block's own window applies: not the same output.
        EXPECT_GT(largestDifference(decodeRun(lowSubbandFrame(blockType, false))), 1000.0);
    }
}

}  // namespace
}  // namespace aircaster::mp3
