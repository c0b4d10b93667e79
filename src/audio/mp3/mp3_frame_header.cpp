/*
 * Tells Layer III header words from other data and unpacks their bit fields into rates and sizes.
 * The two public predicates share one bit test and differ in the bitrate index they accept.
 * parseFrameHeader validates nothing, so a word must pass isCandidateHeader first.
 */
#include "audio/mp3/mp3_frame_header.h"

#include "audio/mp3/mp3_tables.h"

namespace aircaster::mp3 {

namespace {

// Version field values: 0 = MPEG-2.5, 1 = reserved, 2 = MPEG-2, 3 = MPEG-1.
constexpr uint32_t kVersionReserved = 1;
constexpr uint32_t kLayerThree = 1;

constexpr uint32_t kFreeFormatIndex = 0;

// The result is also the right shift applied to the sample rate in parseFrameHeader, 44100
// becoming 22050 for 1 and 11025 for 2, so these values cannot be renumbered freely.
int versionFromField(uint32_t field) {
    if (field == 3) return 0;
    if (field == 2) return 1;
    return 2;
}

// Sync bits, a version that is not reserved, Layer III and a sample-rate index below 3.
bool isLayerThreeWord(uint32_t word) {
    if ((word >> 21) != 0x7FF) return false;
    if (((word >> 19) & 3) == kVersionReserved) return false;
    if (((word >> 17) & 3) != kLayerThree) return false;
    return ((word >> 10) & 3) < 3;
}

}  // namespace

bool isCandidateHeader(uint32_t word) {
    if (!isLayerThreeWord(word)) return false;
    const int version = versionFromField((word >> 19) & 3);
    return kBitrates[version == 0 ? 0 : 1][(word >> 12) & 15] != 0;
}

bool isFreeFormatHeader(uint32_t word) {
    return isLayerThreeWord(word) && ((word >> 12) & 15) == kFreeFormatIndex;
}

Mp3FrameHeader parseFrameHeader(uint32_t word) {
    Mp3FrameHeader h;
    h.version = versionFromField((word >> 19) & 3);
    h.hasCrc = ((word >> 16) & 1) == 0;
    h.bitrate = kBitrates[h.version == 0 ? 0 : 1][(word >> 12) & 15];
    h.sampleRateIndex = static_cast<int>((word >> 10) & 3);
    h.padding = static_cast<int>((word >> 9) & 1);
    h.channelMode = static_cast<int>((word >> 6) & 3);
    h.modeExtension = static_cast<int>((word >> 4) & 3);
    h.sampleRate = kSampleRates[h.sampleRateIndex] >> h.version;
    // The division drops the fraction before padding is added: 0xFFFB90C0 gives 144 * 128 * 1000 /
    // 44100 = 417 bytes.
    h.frameBytes = (h.version == 0 ? 144 : 72) * h.bitrate * 1000 / h.sampleRate + h.padding;
    return h;
}

int Mp3FrameHeader::smallestFrameBytes() const {
    const int factor = version == 0 ? 144 : 72;
    return factor * kBitrates[version == 0 ? 0 : 1][1] * 1000 / sampleRate;
}

bool sameStreamFormat(const Mp3FrameHeader& a, const Mp3FrameHeader& b) {
    return a.version == b.version && a.sampleRateIndex == b.sampleRateIndex &&
           a.channels() == b.channels();
}

}  // namespace aircaster::mp3
