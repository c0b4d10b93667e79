#pragma once
// The frame at the start of an MP3 file that tells players its length: a silent Layer III
// frame carrying an "Info" (constant bitrate) or "Xing" (variable bitrate) header with the
// frame count, the byte count and a seek table, followed by the LAME extension with the
// encoder's delay and padding (for gapless playback) and the checksums. Decoders that know
// the header skip the frame; others play it as silence.
//
// libmp3lame writes such a frame only when one frame of the stream's own bitrate can hold it;
// at low bitrates (24 kbit/s at 22.05 kHz, 56 kbit/s at 44.1 kHz) it leaves it out. This frame
// has the stream's MPEG version, sample rate and channel mode and the smallest bitrate whose
// frame holds the header (the stream's own bitrate when that is enough), so it always fits.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mp3enc {

// The Layer III frame header fields the tag needs. `version` uses the header's own coding:
// 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5.
struct FrameHeader {
    int version = 3;
    int bitrateIndex = 0;
    int rateIndex = 0;
    bool protection = false;  // a CRC follows the header
    bool padding = false;
    int channelMode = 0;  // 3 is mono
    uint8_t copyright = 0;
    uint8_t original = 0;
    uint8_t emphasis = 0;

    int sampleRate() const;
    int bitrateKbps() const;
    int samplesPerFrame() const;
    size_t frameBytes() const;
    // Bytes of side information after the header (and its CRC).
    size_t sideInfoBytes() const;
    std::array<uint8_t, 4> bytes() const;
};

// Reads a Layer III header; none for anything else (free format included).
std::optional<FrameHeader> parseFrameHeader(std::span<const uint8_t, 4> bytes);

// The CRC-16 the LAME extension uses (polynomial 0x8005, reflected, starting at 0).
uint16_t crc16(std::span<const uint8_t> bytes, uint16_t crc = 0);

// Counts the frames of a stream as it is written, with where each starts and the checksum of
// all its bytes.
class FrameTally {
public:
    void add(std::span<const uint8_t> bytes);
    // Every byte so far belongs to a whole Layer III frame, and there is at least one.
    bool whole() const;
    uint32_t frames() const { return static_cast<uint32_t>(starts_.size()); }
    uint64_t bytes() const { return consumed_; }
    uint16_t crc() const { return crc_; }
    // Where frame `n` starts, counted from the first byte added.
    uint64_t frameStart(size_t n) const { return starts_[n]; }
    const std::optional<FrameHeader>& firstHeader() const { return first_; }

private:
    std::vector<uint64_t> starts_;
    std::array<uint8_t, 4> head_{};
    size_t headBytes_ = 0;
    uint64_t skip_ = 0;  // bytes of the current frame still to come
    uint64_t consumed_ = 0;
    uint16_t crc_ = 0;
    bool broken_ = false;
    std::optional<FrameHeader> first_;
};

// What the encoder says of the stream it made, for the LAME extension.
struct EncoderFacts {
    std::string encoder;    // "LAME3.100": nine bytes are kept
    bool variable = false;  // VBR ("Xing") or CBR ("Info")
    uint8_t vbrMethod = 1;  // 1 constant, 2 average, 3-5 variable
    int quality = 0;        // the Xing quality indicator, 0 (best) to 100
    int bitrateKbps = 0;    // the constant bitrate, or the variable minimum
    int lowpassHz = 0;      // 0: none
    int athType = 0;
    int stereoMode = 0;  // 0 mono, 1 stereo, 3 joint, 4 forced mid/side
    int inputRate = 0;   // the sample rate of the input, Hz
    int delay = 0;       // samples of encoder delay at the start
    int padding = 0;     // samples added at the end to fill the last frame
};

class InfoTag {
public:
    // The tag frame for a stream of `stream`'s version, rate and mode: its bitrate is the
    // smallest at or above `minKbps` whose frame holds the header. None when no bitrate of
    // that version is large enough.
    static std::optional<InfoTag> forStream(const FrameHeader& stream, int minKbps);

    size_t size() const { return header_.frameBytes(); }
    const FrameHeader& header() const { return header_; }
    // A silent frame of the tag's size, written first and replaced once the stream is done.
    std::vector<uint8_t> placeholder() const;
    // The finished frame for the stream that `tally` counted after it. None when the tally is
    // not a whole stream of the tag's version, rate and mode.
    std::optional<std::vector<uint8_t>> finish(const FrameTally& tally,
                                               const EncoderFacts& facts) const;

private:
    explicit InfoTag(const FrameHeader& header) : header_(header) {}
    FrameHeader header_;
};

}  // namespace mp3enc
