#pragma once
// The Layer III frame decoder: side information, bit reservoir, scale factors, Huffman
// decoding, requantisation, stereo processing, reordering, anti-aliasing, IMDCT with
// overlap-add, frequency inversion and the polyphase synthesis. It turns one frame's bytes into
// interleaved 32-bit samples; framing and file access are the caller's (Mp3Stream).
#include <cstddef>
#include <cstdint>

#include "audio/mp3/mp3_frame_header.h"
#include "audio/mp3/mp3_huffman.h"
#include "audio/mp3/mp3_synthesis.h"
#include "audio/mp3/mp3_tables.h"

namespace aircaster::mp3 {

// main_data_begin reaches back at most 511 bytes; one frame carries at most 1441 bytes.
inline constexpr size_t kReservoirBytes = 2048;
inline constexpr size_t kMaxFrameBytes = 1441;
inline constexpr int kMaxSamplesPerFrame = 1152;
inline constexpr int kGranuleSlots = 18;  // synthesis steps per granule

struct GranuleInfo {
    int part23Length = 0;
    int bigValues = 0;
    int globalGain = 0;
    int scalefacCompress = 0;
    bool windowSwitching = false;
    int blockType = 0;
    bool mixedBlock = false;
    int tableSelect[3] = {0, 0, 0};
    int subblockGain[3] = {0, 0, 0};
    int region0Count = 0;
    int region1Count = 0;
    bool preflag = false;
    int scalefacScale = 0;
    bool count1TableB = false;
};

struct SideInfo {
    int mainDataBegin = 0;
    int scfsi[2][4] = {};
    GranuleInfo granule[2][2];  // [granule][channel]
};

// Reads the side information of a frame with header h from `data` (h.sideInfoBytes() bytes).
SideInfo parseSideInfo(const Mp3FrameHeader& h, const uint8_t* data);

class Mp3Decoder {
public:
    // The decoder serves frames of the first header's version, rate and channel count.
    explicit Mp3Decoder(const Mp3FrameHeader& first);

    // Forgets the overlap halves and the synthesis state, and the bit reservoir too when asked.
    void reset(bool clearReservoir = true);

    // Decodes one frame. `body` holds the bytes after the 4-byte header: CRC (when present),
    // side information and main data, `bodyBytes` of them. Writes samplesPerFrame x channels
    // interleaved samples to out. Returns false, writing nothing, when the frame cannot be decoded
    // (main_data_begin reaches before the data held, or the frame is too short).
    bool decodeFrame(const Mp3FrameHeader& h, const uint8_t* body, int bodyBytes, int32_t* out);

    int channels() const { return channels_; }

private:
    struct Scalefactors {
        int longSf[kLongBands] = {};
        int shortSf[kShortBands][3] = {};
        // MPEG-2 intensity stereo: the largest value each factor could take (its illegal position).
        int longMax[kLongBands] = {};
        int shortMax[kShortBands][3] = {};
        int intensityScale = 0;
    };

    void readScalefactorsMpeg1(Mp3BitReader& bits, const GranuleInfo& g, int gr, int ch,
                               const SideInfo& side);
    void readScalefactorsMpeg2(Mp3BitReader& bits, const GranuleInfo& g, int ch,
                               bool intensityRight);
    int decodeSpectrum(Mp3BitReader& bits, const GranuleInfo& g, size_t endBit, float* xr);
    void requantise(const GranuleInfo& g, const Scalefactors& sf, int nz, float* xr);
    void stereo(const Mp3FrameHeader& h, const GranuleInfo& right);
    void intensityBand(const Mp3FrameHeader& h, int begin, int end, int pos, int maxPos, bool ms);
    void hybrid(const GranuleInfo& g, int ch, int nz);

    int channels_ = 1;
    int version_ = 0;
    BandTable bands_{};
    int mixedLongBands_ = 8;                // long bands in the two long subbands of a mixed block
    int mixedShortStart_ = 3;               // first short band of a mixed block
    int shortRegionEnd_ = 36;               // end of region 0 for short blocks
    int16_t shortMap_[kGranuleLines] = {};  // reordered index -> bitstream index, short blocks
    int16_t mixedMap_[kGranuleLines] = {};  // the same for mixed blocks

    uint8_t reservoir_[kReservoirBytes + kMaxFrameBytes + 8] = {};
    size_t reservoirBytes_ = 0;

    Scalefactors sf_[2];
    float xr_[2][kGranuleLines] = {};
    int nz_[2] = {0, 0};                               // lines of xr_ that may be non-zero
    float overlap_[2][kGranuleSlots][kSubbands] = {};  // [channel][sample][subband]
    int overlapSubbands_[2] = {0, 0};                  // subbands whose overlap may be non-zero
    float hybridOut_[2][kGranuleSlots][kSubbands] = {};
    Mp3Synthesis synthesis_[2];
};

}  // namespace aircaster::mp3
