#pragma once
// The 4-byte Layer III frame header: which words are candidate headers, and what a header says.
#include <cstdint>

namespace aircaster::mp3 {

inline constexpr int kChannelModeStereo = 0;
inline constexpr int kChannelModeJoint = 1;
inline constexpr int kChannelModeDual = 2;
inline constexpr int kChannelModeSingle = 3;

struct Mp3FrameHeader {
    int version = 0;          // 0 = MPEG-1, 1 = MPEG-2, 2 = MPEG-2.5
    int sampleRateIndex = 0;  // 0..2
    int channelMode = 0;      // kChannelMode...
    int modeExtension = 0;    // bit 1: middle/side, bit 0: intensity (joint stereo only)
    bool hasCrc = false;      // the protection bit says a 16-bit CRC follows the header
    int bitrate = 0;          // kbit/s
    int padding = 0;          // 0 or 1 byte
    int sampleRate = 0;       // Hz
    int frameBytes = 0;       // the whole frame, header included

    int channels() const { return channelMode == kChannelModeSingle ? 1 : 2; }
    int granules() const { return version == 0 ? 2 : 1; }
    int samplesPerFrame() const { return version == 0 ? 1152 : 576; }
    int sideInfoBytes() const {
        if (version == 0) return channels() == 1 ? 17 : 32;
        return channels() == 1 ? 9 : 17;
    }
    // Bytes of main data that follow the header, CRC and side information (0 if the
    // header claims less than that).
    int mainDataBytes() const {
        int n = frameBytes - 4 - (hasCrc ? 2 : 0) - sideInfoBytes();
        return n > 0 ? n : 0;
    }
    // The shortest frame of this version and rate: the lowest bitrate, no padding.
    int smallestFrameBytes() const;
    // Index into the scale-factor band tables.
    int bandTableIndex() const { return version * 3 + sampleRateIndex; }
};

// A candidate header: sync bits, a version that is not reserved, Layer III, a bitrate index
// whose table entry is not 0 (no free format, not 15) and a sample-rate index below 3.
bool isCandidateHeader(uint32_t word);

// A header that would be a candidate but for its bitrate index 0: free format, whose frame
// size no header states. Such streams are not decoded.
bool isFreeFormatHeader(uint32_t word);

// Decodes a word that isCandidateHeader accepted.
Mp3FrameHeader parseFrameHeader(uint32_t word);

// True when two headers agree on version, sample rate and mono/stereo.
bool sameStreamFormat(const Mp3FrameHeader& a, const Mp3FrameHeader& b);

}  // namespace aircaster::mp3
