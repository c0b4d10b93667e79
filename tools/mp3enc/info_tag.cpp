/*
 * Builds the information frame at the start of an MP3 file and gathers the figures that go into
 * it. The order of use is fixed by the file layout: InfoTag::forStream chooses a frame size,
 * placeholder() reserves that many bytes, FrameTally follows the encoded bytes written after them,
 * and finish() returns a frame of the same size to put over the placeholder. FrameHeader does the
 * arithmetic for both sides: the tally uses it to jump from one frame to the next, the tag to find
 * a frame with enough room. All multi-byte fields are stored big-endian.
 */
#include "info_tag.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace mp3enc {

namespace {

constexpr int kVersionMpeg1 = 3;
constexpr int kVersionMpeg2 = 2;
constexpr int kLayer3Bits = 1;
constexpr int kModeMono = 3;
constexpr int kBitrateIndices = 15;  // 15 is not allowed; 0 is free format

constexpr std::array<int, kBitrateIndices> kMpeg1Kbps = {0,   32,  40,  48,  56,  64,  80, 96,
                                                         112, 128, 160, 192, 224, 256, 320};
constexpr std::array<int, kBitrateIndices> kMpeg2Kbps = {0,  8,  16, 24,  32,  40,  48, 56,
                                                         64, 80, 96, 112, 128, 144, 160};
constexpr std::array<int, 3> kMpeg1Rates = {44100, 48000, 32000};
constexpr std::array<int, 3> kMpeg2Rates = {22050, 24000, 16000};
constexpr std::array<int, 3> kMpeg25Rates = {11025, 12000, 8000};

// The Xing header: its name, the flags, frames, bytes, the seek table and the quality.
constexpr uint32_t kXingAllFields = 0x0F;  // frames, bytes, seek table, quality
constexpr size_t kTocEntries = 100;
// 120 bytes; with the 36 of the extension the tag needs 156 after the side information.
constexpr size_t kXingBytes = 4 + 4 + 4 + 4 + kTocEntries + 4;
// The LAME extension after it, its own CRC last.
constexpr size_t kLameBytes = 36;
constexpr size_t kEncoderNameBytes = 9;
constexpr int kMaxDelayOrPadding = 0xFFF;  // twelve bits each

void put32(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value >> 24);
    at[1] = static_cast<uint8_t>(value >> 16);
    at[2] = static_cast<uint8_t>(value >> 8);
    at[3] = static_cast<uint8_t>(value);
}

void put16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
}

// The two bits of the extension that say the input's sample rate.
uint8_t sourceRateBits(int rate) {
    if (rate <= 32000) return 0;
    if (rate <= 44100) return 1;
    return rate <= 48000 ? 2 : 3;
}

}  // namespace

// Index 3 is reserved in the header, and the 0 returned for it is what makes parseFrameHeader
// refuse such a header.
int FrameHeader::sampleRate() const {
    if (rateIndex < 0 || rateIndex > 2) return 0;
    const auto i = static_cast<size_t>(rateIndex);
    if (version == kVersionMpeg1) return kMpeg1Rates[i];
    return version == kVersionMpeg2 ? kMpeg2Rates[i] : kMpeg25Rates[i];
}

int FrameHeader::bitrateKbps() const {
    if (bitrateIndex <= 0 || bitrateIndex >= kBitrateIndices) return 0;
    const auto i = static_cast<size_t>(bitrateIndex);
    return version == kVersionMpeg1 ? kMpeg1Kbps[i] : kMpeg2Kbps[i];
}

int FrameHeader::samplesPerFrame() const {
    return version == kVersionMpeg1 ? 1152 : 576;
}

// A frame's samples divided by 8 give the factor: 1152 / 8 = 144 and 576 / 8 = 72. The division
// rounds down, so 56 kbit/s at 44100 Hz gives 182 bytes, and a padded frame has 183. A CRC is part
// of this length, not added to it.
size_t FrameHeader::frameBytes() const {
    const int rate = sampleRate();
    if (rate == 0) return 0;
    const int slots = version == kVersionMpeg1 ? 144 : 72;
    return static_cast<size_t>(slots * bitrateKbps() * 1000 / rate) + (padding ? 1 : 0);
}

size_t FrameHeader::sideInfoBytes() const {
    const bool mono = channelMode == kModeMono;
    if (version == kVersionMpeg1) return mono ? 17 : 32;
    return mono ? 9 : 17;
}

// The protection bit is inverted: set means that no CRC follows. MPEG-1 Layer III without CRC at
// 128 kbit/s and 44100 Hz starts FF FB 90. The private bit and the mode extension are written as
// zero.
std::array<uint8_t, 4> FrameHeader::bytes() const {
    return {
        0xFF,
        static_cast<uint8_t>(0xE0 | version << 3 | kLayer3Bits << 1 | (protection ? 0 : 1)),
        static_cast<uint8_t>(bitrateIndex << 4 | rateIndex << 2 | (padding ? 2 : 0)),
        static_cast<uint8_t>(channelMode << 6 | (copyright & 1) << 3 | (original & 1) << 2 |
                             (emphasis & 3)),
    };
}

std::optional<FrameHeader> parseFrameHeader(std::span<const uint8_t, 4> b) {
    if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return std::nullopt;
    FrameHeader h;
    h.version = (b[1] >> 3) & 3;
    if (h.version == 1 || ((b[1] >> 1) & 3) != kLayer3Bits) return std::nullopt;
    h.protection = (b[1] & 1) == 0;
    h.bitrateIndex = b[2] >> 4;
    h.rateIndex = (b[2] >> 2) & 3;
    h.padding = (b[2] & 2) != 0;
    h.channelMode = b[3] >> 6;
    h.copyright = (b[3] >> 3) & 1;
    h.original = (b[3] >> 2) & 1;
    h.emphasis = b[3] & 3;
    // Refuses free format, bitrate index 15 and rate index 3. FrameTally relies on this: every
    // accepted header has a known length, at least 24 bytes, so taking off the 4 header bytes
    // cannot wrap.
    if (h.bitrateKbps() == 0 || h.sampleRate() == 0) return std::nullopt;
    return h;
}

// Passing the previous result as `crc` continues a checksum, so pieces give the same value as the
// whole.
uint16_t crc16(std::span<const uint8_t> bytes, uint16_t crc) {
    // One step per byte: the table holds what eight bit steps make of each byte.
    static constexpr std::array<uint16_t, 256> kTable = [] {
        std::array<uint16_t, 256> table{};
        for (uint32_t byte = 0; byte < 256; ++byte) {
            uint32_t value = byte;
            for (int bit = 0; bit < 8; ++bit)
                value = (value & 1) != 0 ? (value >> 1) ^ 0xA001 : value >> 1;
            table[byte] = static_cast<uint16_t>(value);
        }
        return table;
    }();
    for (uint8_t byte : bytes)
        crc = static_cast<uint16_t>((crc >> 8) ^ kTable[(crc ^ byte) & 0xFF]);
    return crc;
}

// Works as a small state machine whose state outlasts the call, so a piece may end anywhere, even
// inside a header. It collects 4 header bytes, then skips the rest of that frame: a 78-byte frame
// sets skip_ to 74. Bodies are not inspected, so bytes that look like a header inside one do no
// harm.
void FrameTally::add(std::span<const uint8_t> bytes) {
    crc_ = crc16(bytes, crc_);
    size_t i = 0;
    while (i < bytes.size()) {
        // After a bad header there is no search for the next one. The byte count and checksum go
        // on, but whole() stays false.
        if (broken_) {
            consumed_ += bytes.size() - i;
            return;
        }
        if (skip_ > 0) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(skip_, bytes.size() - i));
            skip_ -= n;
            consumed_ += n;
            i += n;
            continue;
        }
        head_[headBytes_++] = bytes[i++];
        ++consumed_;
        if (headBytes_ < head_.size()) continue;
        headBytes_ = 0;
        const std::optional<FrameHeader> h = parseFrameHeader(head_);
        if (!h) {
            broken_ = true;
            continue;
        }
        if (!first_) first_ = h;
        // consumed_ already includes the header, hence the subtraction. The frame counts from here
        // on, before its body has arrived; whole() tells whether it did.
        starts_.push_back(consumed_ - head_.size());
        skip_ = h->frameBytes() - head_.size();
    }
}

bool FrameTally::whole() const {
    return !broken_ && headBytes_ == 0 && skip_ == 0 && !starts_.empty();
}

// The bitrates rise with the index, so the first fit is the smallest. MPEG-2 mono needs 4 + 9 +
// 156 = 169 bytes; at 22050 Hz 48 kbit/s gives 156 and 56 kbit/s gives 182, so 56 is taken. This
// is the only way to make a tag from a header, and finish() relies on the room checked here.
std::optional<InfoTag> InfoTag::forStream(const FrameHeader& stream, int minKbps) {
    FrameHeader h = stream;
    h.protection = false;  // decoders look for the header right after the side information
    h.padding = false;
    const size_t needed = 4 + h.sideInfoBytes() + kXingBytes + kLameBytes;
    for (h.bitrateIndex = 1; h.bitrateIndex < kBitrateIndices; ++h.bitrateIndex) {
        if (h.bitrateKbps() >= minKbps && h.frameBytes() >= needed) return InfoTag(h);
    }
    return std::nullopt;
}

std::vector<uint8_t> InfoTag::placeholder() const {
    std::vector<uint8_t> frame(size(), 0);
    const std::array<uint8_t, 4> head = header_.bytes();
    std::copy(head.begin(), head.end(), frame.begin());
    return frame;
}

std::optional<std::vector<uint8_t>> InfoTag::finish(const FrameTally& tally,
                                                    const EncoderFacts& facts) const {
    // Must come first: a whole tally has at least one frame, so firstHeader() holds a value below.
    if (!tally.whole()) return std::nullopt;
    const FrameHeader& first = *tally.firstHeader();
    // Stereo and joint stereo may differ, but mono may not, as it changes the size of the side
    // information.
    if (first.version != header_.version || first.rateIndex != header_.rateIndex ||
        (first.channelMode == kModeMono) != (header_.channelMode == kModeMono)) {
        return std::nullopt;
    }
    // The tag counts towards the length, and the fields have 32 bits, so longer files get no tag.
    const uint64_t total = size() + tally.bytes();
    if (total > std::numeric_limits<uint32_t>::max()) return std::nullopt;

    std::vector<uint8_t> frame = placeholder();
    uint8_t* p = frame.data() + 4 + header_.sideInfoBytes();

    std::memcpy(p, facts.variable ? "Xing" : "Info", 4);
    put32(p + 4, kXingAllFields);
    put32(p + 8, tally.frames());
    put32(p + 12, static_cast<uint32_t>(total));
    // Entry i: where the frame at i per cent of the sound starts, in 256ths of the file.
    for (size_t i = 0; i < kTocEntries; ++i) {
        // Always below the frame count, so frameStart() stays in range. With fewer than 100
        // frames, neighbouring entries repeat a frame.
        const size_t n = i * tally.frames() / kTocEntries;
        const uint64_t at = size() + tally.frameStart(n);
        p[16 + i] = static_cast<uint8_t>(std::min<uint64_t>(at * 256 / total, 255));
    }
    put32(p + 16 + kTocEntries, static_cast<uint32_t>(std::clamp(facts.quality, 0, 100)));
    p += kXingBytes;

    std::string name = facts.encoder.substr(0, kEncoderNameBytes);
    name.resize(kEncoderNameBytes, ' ');
    std::memcpy(p, name.data(), kEncoderNameBytes);
    p[9] = static_cast<uint8_t>(facts.vbrMethod & 0x0F);  // tag revision 0
    p[10] = static_cast<uint8_t>(std::clamp((facts.lowpassHz + 50) / 100, 0, 255));
    // 11-18: peak amplitude and the two replay gains, not measured: 0 says so.
    p[19] = static_cast<uint8_t>(facts.athType & 0x0F);
    // One byte, so 320 kbit/s is stored as 255.
    p[20] = static_cast<uint8_t>(std::clamp(facts.bitrateKbps, 0, 255));
    const int delay = std::clamp(facts.delay, 0, kMaxDelayOrPadding);
    const int padding = std::clamp(facts.padding, 0, kMaxDelayOrPadding);
    // Two 12-bit values share three bytes: delay 576 (0x240) and padding 1234 (0x4D2) become 24 04
    // D2.
    p[21] = static_cast<uint8_t>(delay >> 4);
    p[22] = static_cast<uint8_t>((delay & 0x0F) << 4 | padding >> 8);
    p[23] = static_cast<uint8_t>(padding);
    p[24] =
        static_cast<uint8_t>((facts.stereoMode & 7) << 2 | sourceRateBits(facts.inputRate) << 6);
    // 25: MP3 gain, 26-27: preset and surround, none.
    put32(p + 28, static_cast<uint32_t>(total));
    put16(p + 32, tally.crc());
    // Covers everything from the frame's first byte up to this field, including the stream's
    // checksum, so it must be computed last.
    const auto covered = static_cast<size_t>(p + 34 - frame.data());
    put16(p + 34, crc16(std::span<const uint8_t>(frame.data(), covered)));
    return frame;
}

}  // namespace mp3enc
