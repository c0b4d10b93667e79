// The frame decoder on frames assembled bit by bit: intensity stereo, whose ratios the encoders
// at hand never produce.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/mp3_decoder.h"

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

constexpr uint32_t kJointIntensity = 0xFFFB9050;  // MPEG-1, 128 kbit/s, 44100 Hz, joint, intensity

// One frame: in both granules the left channel holds +1 at lines 0 and 3 (Huffman table 1), the
// right channel nothing but intensity positions `position` for bands 0..10 (3 bits each).
std::vector<uint8_t> intensityFrame(int position) {
    const Mp3FrameHeader h = parseFrameHeader(kJointIntensity);
    constexpr int kLeftBits = 2 + 1 + 3 + 1;  // "01" + sign for (1,0), "001" + sign for (0,1)
    constexpr int kRightBits = 11 * 3;
    BitWriter side;
    side.put(0, 9);  // main_data_begin
    side.put(0, 3);  // private bits
    side.put(0, 8);  // scfsi of both channels
    for (int gr = 0; gr < 2; ++gr) {
        for (int ch = 0; ch < 2; ++ch) {
            side.put(ch == 0 ? kLeftBits : kRightBits, 12);
            side.put(ch == 0 ? 2 : 0, 9);  // big_values
            side.put(210, 8);              // global_gain: unit gain
            side.put(ch == 0 ? 0 : 4, 4);  // scalefac_compress: no factors / slen1 3, slen2 0
            side.put(0, 1);                // no window switching
            side.put(ch == 0 ? 1 : 0, 5);  // table_select
            side.put(0, 5);
            side.put(0, 5);
            side.put(15, 4);  // region0_count
            side.put(0, 3);   // region1_count
            side.put(0, 3);   // preflag, scalefac_scale, count1table_select
        }
    }
    BitWriter main;
    for (int gr = 0; gr < 2; ++gr) {
        main.put(0b01, 2);  // (1, 0)
        main.put(0, 1);
        main.put(0b001, 3);  // (0, 1)
        main.put(0, 1);
        for (int band = 0; band < 11; ++band) main.put(static_cast<uint32_t>(position), 3);
    }
    std::vector<uint8_t> body(static_cast<size_t>(h.frameBytes - 4), 0);
    std::copy(side.bytes().begin(), side.bytes().end(), body.begin());
    std::copy(main.bytes().begin(), main.bytes().end(), body.begin() + 32);
    return body;
}

// Decodes three identical frames; returns the last one's interleaved samples.
std::vector<int32_t> decode(int position) {
    const Mp3FrameHeader h = parseFrameHeader(kJointIntensity);
    Mp3Decoder decoder(h);
    std::vector<uint8_t> body = intensityFrame(position);
    std::vector<int32_t> out(1152 * 2);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(decoder.decodeFrame(h, body.data(), static_cast<int>(body.size()), out.data()));
    }
    return out;
}

TEST(Mp3Decoder, IntensityStereoSplitsTheLeftChannelByPosition) {
    const std::vector<int32_t> unsplit = decode(7);  // position 7: not intensity-coded
    double peak = 0;
    for (size_t i = 0; i < unsplit.size(); i += 2) {
        ASSERT_EQ(unsplit[i + 1], 0);  // the right channel stays silent
        peak = std::max(peak, std::fabs(static_cast<double>(unsplit[i])));
    }
    ASSERT_GT(peak, 1000.0);
    for (int position : {0, 1, 2, 3, 4, 5, 6}) {
        SCOPED_TRACE(position);
        const double ratio = std::tan(position * M_PI / 12);
        const double left = position == 6 ? 1.0 : ratio / (1 + ratio);
        const double right = position == 6 ? 0.0 : 1 / (1 + ratio);
        const std::vector<int32_t> out = decode(position);
        for (size_t i = 0; i < out.size(); i += 2) {
            ASSERT_NEAR(out[i], unsplit[i] * left, 2.0) << "sample " << i / 2;
            ASSERT_NEAR(out[i + 1], unsplit[i] * right, 2.0) << "sample " << i / 2;
        }
    }
}

}  // namespace
}  // namespace aircaster::mp3
