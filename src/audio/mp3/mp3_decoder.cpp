/*
 * Turns one MPEG audio Layer III frame into PCM samples. decodeFrame parses the side information
 * and joins the frame's main data to bytes kept from earlier frames. For each granule it then
 * fills xr_ with scaled spectral lines per channel, lets stereo mix the pair, and has hybrid turn
 * the lines into subband samples for the synthesis. nz_ travels with xr_ as the bound below which
 * lines may be non-zero, so later stages can skip silence. Scale factors, overlap halves and the
 * reservoir persist between calls, so frames have to arrive in stream order, and reset drops the
 * state when that order breaks.
 */
#include "audio/mp3/mp3_decoder.h"

#include <algorithm>
#include <cstring>

#include "audio/mp3/mp3_math_tables.h"

namespace aircaster::mp3 {

namespace {

constexpr float kInvSqrt2 = 0.70710678118654752f;
// In MPEG-1 the right channel's scale factor doubles as the intensity position, and 7 marks a band
// that is not intensity-coded.
constexpr int kIntensityIllegalMpeg1 = 7;

int clampInt(int v, int lo, int hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// Block types 1 and 3 are start and stop blocks, which use a different window but still carry
// long-block lines, so they count as long here and throughout the decoder.
bool isShort(const GranuleInfo& g) {
    return g.windowSwitching && g.blockType == 2;
}

}  // namespace

// The fields are packed without alignment, so the order and width of each read is the format
// itself: one wrong width shifts every later field. Fields that a branch does not read keep the
// zeros from their initialisers.
SideInfo parseSideInfo(const Mp3FrameHeader& h, const uint8_t* data) {
    SideInfo s;
    Mp3BitReader bits(data, static_cast<size_t>(h.sideInfoBytes()));
    const int channels = h.channels();
    const bool mpeg1 = h.version == 0;
    // Nine bits reach back at most 511 bytes and eight bits at most 255, which bounds what
    // decodeFrame has to keep in the reservoir.
    s.mainDataBegin = static_cast<int>(bits.read(mpeg1 ? 9 : 8));
    // Private bits, read just to step over them.
    bits.read(mpeg1 ? (channels == 1 ? 5 : 3) : (channels == 1 ? 1 : 2));
    if (mpeg1) {
        for (int ch = 0; ch < channels; ++ch) {
            for (int b = 0; b < 4; ++b) s.scfsi[ch][b] = static_cast<int>(bits.readBit());
        }
    }
    for (int gr = 0; gr < h.granules(); ++gr) {
        for (int ch = 0; ch < channels; ++ch) {
            GranuleInfo& g = s.granule[gr][ch];
            g.part23Length = static_cast<int>(bits.read(12));
            g.bigValues = static_cast<int>(bits.read(9));
            g.globalGain = static_cast<int>(bits.read(8));
            g.scalefacCompress = static_cast<int>(bits.read(mpeg1 ? 4 : 9));
            g.windowSwitching = bits.readBit() != 0;
            if (g.windowSwitching) {
                g.blockType = static_cast<int>(bits.read(2));
                g.mixedBlock = bits.readBit() != 0;
                for (int r = 0; r < 2; ++r) g.tableSelect[r] = static_cast<int>(bits.read(5));
                for (int w = 0; w < 3; ++w) g.subblockGain[w] = static_cast<int>(bits.read(3));
                // A window-switching granule sends no region counts. With these values
                // decodeSpectrum looks up long edge 7 + 1 = 8 for the end of region 0 and 7 + 13 +
                // 2 = 22 for region 1, so the big values use two tables. Short blocks ignore both
                // counts.
                g.region0Count = 7;
                g.region1Count = 13;
            } else {
                for (int r = 0; r < 3; ++r) g.tableSelect[r] = static_cast<int>(bits.read(5));
                g.region0Count = static_cast<int>(bits.read(4));
                g.region1Count = static_cast<int>(bits.read(3));
            }
            if (mpeg1) {
                g.preflag = bits.readBit() != 0;
            } else {
                // The MPEG-2 layout has no preflag bit. Values from 500 up imply it, and
                // readScalefactorsMpeg2 uses the same threshold to pick its third partition table.
                g.preflag = g.scalefacCompress >= 500;
            }
            g.scalefacScale = static_cast<int>(bits.readBit());
            g.count1TableB = bits.readBit() != 0;
        }
    }
    return s;
}

Mp3Decoder::Mp3Decoder(const Mp3FrameHeader& first) {
    mp3MathTables();
    channels_ = first.channels();
    version_ = first.version;
    // The clamp keeps an unexpected index inside the nine band tables.
    bands_ = kBandTables[clampInt(first.bandTableIndex(), 0, 8)];
    // A mixed block codes its two lowest subbands (36 lines) as long blocks.
    mixedLongBands_ = 0;
    while (mixedLongBands_ < kLongBands && bands_.longEdges[mixedLongBands_ + 1] <= 36)
        ++mixedLongBands_;
    mixedShortStart_ = 0;
    while (mixedShortStart_ < kShortBands && bands_.shortEdges[mixedShortStart_] * 3 < 36) {
        ++mixedShortStart_;
    }
    shortRegionEnd_ = bands_.shortEdges[3] * 3;
    // Short-block lines arrive band by band, window by window; the IMDCT wants, within each
    // subband, the three windows' lines interleaved: reordered index 3f + w holds line f of window
    // w.
    for (int i = 0; i < kGranuleLines; ++i) {
        // Both maps start as the identity, so the long lines at the bottom of a mixed block stay
        // where they are when the loop below skips the bands under mixedShortStart_.
        shortMap_[i] = static_cast<int16_t>(i);
        mixedMap_[i] = static_cast<int16_t>(i);
    }
    for (int sfb = 0; sfb < kShortBands; ++sfb) {
        int start = bands_.shortEdges[sfb];
        int width = bands_.shortEdges[sfb + 1] - start;
        for (int w = 0; w < 3; ++w) {
            for (int j = 0; j < width; ++j) {
                // For a band from 4 to 8, width 4, line j = 2 of window 1 is stored at 12 + 4 + 2
                // = 18 and moves to 3 * 6 + 1 = 19.
                int from = 3 * start + w * width + j;
                int to = 3 * (start + j) + w;
                shortMap_[to] = static_cast<int16_t>(from);
                if (sfb >= mixedShortStart_) mixedMap_[to] = static_cast<int16_t>(from);
            }
        }
    }
    reset();
}

// The overlap and its subband counts are cleared together, because hybrid takes the overlap at and
// above the count to be zero. Keeping the reservoir lets the next frame still refer back to held
// bytes; clearing it makes decodeFrame reject frames until their main_data_begin is covered again.
void Mp3Decoder::reset(bool clearReservoir) {
    std::memset(overlap_, 0, sizeof overlap_);
    overlapSubbands_[0] = overlapSubbands_[1] = 0;
    for (auto& s : synthesis_) s.reset();
    if (clearReservoir) reservoirBytes_ = 0;
}

// Fills sf_[ch] from two bit widths, the first for the lower bands and the second for the upper
// ones. A width of 0 reads nothing and gives zero factors. The values outlive the call, since
// granule 1 may reuse those of granule 0.
void Mp3Decoder::readScalefactorsMpeg1(Mp3BitReader& bits, const GranuleInfo& g, int gr, int ch,
                                       const SideInfo& side) {
    Scalefactors& sf = sf_[ch];
    const int slen1 = kScalefacBits[g.scalefacCompress & 15][0];
    const int slen2 = kScalefacBits[g.scalefacCompress & 15][1];
    if (isShort(g)) {
        int sfb = 0;
        if (g.mixedBlock) {
            for (; sfb < 8; ++sfb) sf.longSf[sfb] = static_cast<int>(bits.read(slen1));
            // The eight long bands cover the same lines as short bands 0 to 2, so the short
            // factors begin at band 3.
            sfb = 3;
        }
        for (; sfb < 12; ++sfb) {
            int len = sfb < 6 ? slen1 : slen2;
            for (int w = 0; w < 3; ++w) sf.shortSf[sfb][w] = static_cast<int>(bits.read(len));
        }
        for (int w = 0; w < 3; ++w) sf.shortSf[12][w] = 0;
        return;
    }
    for (int group = 0; group < 4; ++group) {
        // Sharing applies to granule 1 alone. A shared group takes no bits from the stream and
        // leaves the longSf values that granule 0 stored, so sf_ must not be cleared between
        // granules.
        bool reuse = gr == 1 && side.scfsi[ch][group] != 0;
        int len = group < 2 ? slen1 : slen2;
        for (int sfb = kScfsiBands[group]; sfb < kScfsiBands[group + 1]; ++sfb) {
            if (!reuse) sf.longSf[sfb] = static_cast<int>(bits.read(len));
        }
    }
    // The top long band has no transmitted factor; zero makes requantise apply the global gain,
    // plus any pretab value, to it.
    sf.longSf[21] = 0;
}

// Here one number encodes up to four bit widths, and a partition table says how many factors use
// each. The right channel of an intensity-coded frame packs the number differently, because its
// factors are stereo positions. The largest value of each width is kept too, since intensityBand
// compares positions against it.
void Mp3Decoder::readScalefactorsMpeg2(Mp3BitReader& bits, const GranuleInfo& g, int ch,
                                       bool intensityRight) {
    Scalefactors& sf = sf_[ch];
    int slen[4] = {0, 0, 0, 0};
    int table = 0;
    int c = g.scalefacCompress;
    if (!intensityRight) {
        // The widths are mixed-radix digits. For c = 123, c >> 4 is 7, giving 7 / 5 = 1 and 7 % 5
        // = 2, and the low four bits, 11, give 2 and 3, so the widths are 1, 2, 2 and 3.
        if (c < 400) {
            slen[0] = (c >> 4) / 5;
            slen[1] = (c >> 4) % 5;
            slen[2] = (c & 15) >> 2;
            slen[3] = c & 3;
            table = 0;
        } else if (c < 500) {
            c -= 400;
            slen[0] = (c >> 2) / 5;
            slen[1] = (c >> 2) % 5;
            slen[2] = c & 3;
            table = 1;
        } else {
            c -= 500;
            slen[0] = c / 3;
            slen[1] = c % 3;
            table = 2;
        }
        sf.intensityScale = 0;
    } else {
        // The lowest bit selects the intensity step size and the rest holds the widths. For c =
        // 301 the scale is 1 and c becomes 150, which splits into 150 / 36 = 4, 6 / 6 = 1 and 0.
        sf.intensityScale = c & 1;
        c >>= 1;
        if (c < 180) {
            slen[0] = c / 36;
            slen[1] = (c % 36) / 6;
            slen[2] = (c % 36) % 6;
            table = 3;
        } else if (c < 244) {
            c -= 180;
            slen[0] = (c & 63) >> 4;
            slen[1] = (c & 15) >> 2;
            slen[2] = c & 3;
            table = 4;
        } else {
            c -= 244;
            slen[0] = c / 3;
            slen[1] = c % 3;
            table = 5;
        }
    }
    const int kind = isShort(g) ? (g.mixedBlock ? 2 : 1) : 0;
    int values[54];
    int maxima[54];
    int n = 0;
    for (int p = 0; p < 4; ++p) {
        int count = kLsfPartitions[table][kind][p];
        for (int i = 0; i < count && n < 54; ++i, ++n) {
            values[n] = static_cast<int>(bits.read(slen[p]));
            // The all-ones value of the width: 3 bits give 7. A width of 0 gives 0, so a factor of
            // 0 then equals its own maximum.
            maxima[n] = (1 << slen[p]) - 1;
        }
    }
    // Zero-filling the remainder means the copies below read defined values whatever the partition
    // counts add up to.
    for (; n < 54; ++n) values[n] = maxima[n] = 0;
    int k = 0;
    if (kind == 0) {
        for (int sfb = 0; sfb < 21; ++sfb, ++k) {
            sf.longSf[sfb] = values[k];
            sf.longMax[sfb] = maxima[k];
        }
        sf.longSf[21] = 0;
        sf.longMax[21] = sf.longMax[20];
        return;
    }
    int sfb = 0;
    if (kind == 2) {
        for (; sfb < 6; ++sfb, ++k) {
            sf.longSf[sfb] = values[k];
            sf.longMax[sfb] = maxima[k];
        }
        sfb = 3;
    }
    for (; sfb < 12; ++sfb) {
        for (int w = 0; w < 3; ++w, ++k) {
            sf.shortSf[sfb][w] = values[k];
            sf.shortMax[sfb][w] = maxima[k];
        }
    }
    for (int w = 0; w < 3; ++w) {
        sf.shortSf[12][w] = 0;
        sf.shortMax[12][w] = sf.shortMax[11][w];
    }
}

// Decodes the lines in bitstream order: up to three regions of pairs, each with its own table,
// then quads from bigEnd on. Returns the end of the decoded lines, which becomes nz_ for the
// channel.
int Mp3Decoder::decodeSpectrum(Mp3BitReader& bits, const GranuleInfo& g, size_t endBit, float* is) {
    // bigValues has nine bits, so twice its value can reach 1022 and would run past the granule
    // without this bound.
    const int bigEnd = std::min(g.bigValues * 2, kGranuleLines);
    int region1;
    int region2;
    if (isShort(g)) {
        region1 = shortRegionEnd_;
        region2 = kGranuleLines;
    } else {
        region1 = bands_.longEdges[std::min(g.region0Count + 1, kLongBands)];
        region2 = bands_.longEdges[std::min(g.region0Count + g.region1Count + 2, kLongBands)];
    }
    // region1 has to be limited first, because std::clamp requires its lower bound not to exceed
    // its upper one. For short blocks region2 falls to bigEnd, which leaves the third region
    // empty.
    region1 = std::min(region1, bigEnd);
    region2 = std::clamp(region2, region1, bigEnd);
    decodeHuffmanPairs(bits, g.tableSelect[0], is, 0, region1);
    decodeHuffmanPairs(bits, g.tableSelect[1], is, region1, region2);
    decodeHuffmanPairs(bits, g.tableSelect[2], is, region2, bigEnd);
    int end = decodeHuffmanQuads(bits, g.count1TableB, is, bigEnd, endBit);
    // xr_ still holds the previous granule's lines, and stereo and hybrid may read beyond the
    // returned end.
    for (int i = end; i < kGranuleLines; ++i) is[i] = 0.0f;
    return end;
}

// Works in bitstream order and so has to run before hybrid reorders short blocks. Bands are
// visited by rising start line, which is why the first one at or past nz can end the whole
// function.
void Mp3Decoder::requantise(const GranuleInfo& g, const Scalefactors& sf, int nz, float* xr) {
    const Mp3MathTables& t = mp3MathTables();
    // The scale factor step is 2 or 4 exponent units. With globalGain 180, scalefacScale 1, a
    // factor of 3 and a pretab value of 1, the exponent is 180 - 4 * (3 + 1) = 164.
    const int shift = 2 * (1 + g.scalefacScale);
    // The lines hold sign(x) |x|^(4/3) already; each band is scaled by its gain.
    auto apply = [&](int begin, int end, int exponent) {
        end = std::min(end, nz);
        const float gain = t.gainPow[clampInt(exponent + kGainOffset, 0, kGainEntries - 1)];
        for (int i = begin; i < end; ++i) xr[i] *= gain;
    };
    int longBands = kLongBands;
    int shortStart = kShortBands;
    if (isShort(g)) {
        longBands = g.mixedBlock ? mixedLongBands_ : 0;
        shortStart = g.mixedBlock ? mixedShortStart_ : 0;
    }
    for (int sfb = 0; sfb < longBands; ++sfb) {
        int begin = bands_.longEdges[sfb];
        if (begin >= nz) return;
        int pre = g.preflag ? kPretab[sfb] : 0;
        apply(begin, bands_.longEdges[sfb + 1], g.globalGain - shift * (sf.longSf[sfb] + pre));
    }
    for (int sfb = shortStart; sfb < kShortBands; ++sfb) {
        int start = bands_.shortEdges[sfb];
        int width = bands_.shortEdges[sfb + 1] - start;
        for (int w = 0; w < 3; ++w) {
            int begin = 3 * start + w * width;
            if (begin >= nz) return;
            apply(begin, begin + width,
                  g.globalGain - 8 * g.subblockGain[w] - shift * sf.shortSf[sfb][w]);
        }
    }
}

// Spreads the left channel's lines over both channels for one band. An illegal position means that
// the band is not intensity-coded: it is decoded as mid/side when ms is set and otherwise left as
// it is.
void Mp3Decoder::intensityBand(const Mp3FrameHeader& h, int begin, int end, int pos, int maxPos,
                               bool ms) {
    const Mp3MathTables& t = mp3MathTables();
    float* l = xr_[0];
    float* r = xr_[1];
    bool legal;
    float kl = 1.0f;
    float kr = 1.0f;
    if (h.version == 0) {
        legal = pos < kIntensityIllegalMpeg1;
        if (legal) {
            kl = t.intensityLeft[pos];
            kr = t.intensityRight[pos];
        }
    } else {
        legal = pos != maxPos;
        if (legal) {
            float f = t.lsfIntensity[sf_[1].intensityScale][pos & 31];
            // One side keeps the full level and the other is scaled: an odd position such as 5
            // attenuates the left channel, an even one the right.
            if (pos & 1) {
                kl = f;
            } else {
                kr = f;
            }
        }
    }
    if (legal) {
        for (int i = begin; i < end; ++i) {
            float v = l[i];
            l[i] = v * kl;
            r[i] = v * kr;
        }
    } else if (ms) {
        for (int i = begin; i < end; ++i) {
            float m = l[i];
            float s = r[i];
            l[i] = (m + s) * kInvSqrt2;
            r[i] = (m - s) * kInvSqrt2;
        }
    }
}

// Works on requantised lines still in bitstream order, with the band layout of the right channel.
// The intensity part starts above the right channel's last non-zero line, and bands below it are
// mid/side or plain stereo.
void Mp3Decoder::stereo(const Mp3FrameHeader& h, const GranuleInfo& right) {
    const bool ms = (h.modeExtension & 2) != 0;
    const bool intensity = (h.modeExtension & 1) != 0;
    float* l = xr_[0];
    float* r = xr_[1];
    const int both = std::max(nz_[0], nz_[1]);
    if (!intensity) {
        if (ms) {
            for (int i = 0; i < both; ++i) {
                float m = l[i];
                float s = r[i];
                l[i] = (m + s) * kInvSqrt2;
                r[i] = (m - s) * kInvSqrt2;
            }
            // Each output mixes both inputs, so either channel may now be non-zero up to the
            // longer of the two bounds.
            nz_[0] = nz_[1] = both;
        }
        return;
    }
    const Scalefactors& sf = sf_[1];
    // Highest non-zero line of the right channel, in bitstream order.
    int last = nz_[1] - 1;
    while (last >= 0 && r[last] == 0.0f) --last;
    auto msRange = [&](int begin, int end) {
        if (!ms) return;
        for (int i = begin; i < end; ++i) {
            float m = l[i];
            float s = r[i];
            l[i] = (m + s) * kInvSqrt2;
            r[i] = (m - s) * kInvSqrt2;
        }
    };
    if (!isShort(right)) {
        int firstIs = 0;
        while (firstIs < kLongBands && bands_.longEdges[firstIs + 1] <= last) ++firstIs;
        if (last >= 0) ++firstIs;  // the band holding the last non-zero line is not intensity-coded
        int isBegin = firstIs < kLongBands ? bands_.longEdges[firstIs] : kGranuleLines;
        msRange(0, std::min(isBegin, both));
        for (int sfb = firstIs; sfb < kLongBands; ++sfb) {
            // The top band has no factor of its own, so it borrows the position of the band below.
            int src = sfb == kLongBands - 1 ? sfb - 1 : sfb;
            intensityBand(h, bands_.longEdges[sfb], bands_.longEdges[sfb + 1], sf.longSf[src],
                          sf.longMax[src], ms);
        }
        nz_[0] = nz_[1] = kGranuleLines;
        return;
    }
    // Short or mixed: each window has its own intensity bound.
    const int shortStart = right.mixedBlock ? mixedShortStart_ : 0;
    // Records whether any window has content in the short bands; if so, the long bands of a mixed
    // block lie below the bound and none of them is intensity-coded.
    bool shortNonZero = false;
    for (int w = 0; w < 3; ++w) {
        int firstIs = shortStart;
        // Searches down from the top band, so the first non-zero band found sets the bound for
        // this window. If there is none, firstIs stays at shortStart and all its short bands are
        // intensity-coded.
        for (int sfb = kShortBands - 1; sfb >= shortStart; --sfb) {
            int start = bands_.shortEdges[sfb];
            int width = bands_.shortEdges[sfb + 1] - start;
            int begin = 3 * start + w * width;
            bool nonZero = false;
            for (int i = begin; i < begin + width; ++i) nonZero = nonZero || r[i] != 0.0f;
            if (nonZero) {
                firstIs = sfb + 1;
                shortNonZero = true;
                break;
            }
        }
        for (int sfb = shortStart; sfb < kShortBands; ++sfb) {
            int start = bands_.shortEdges[sfb];
            int width = bands_.shortEdges[sfb + 1] - start;
            int begin = 3 * start + w * width;
            if (sfb < firstIs) {
                msRange(begin, begin + width);
            } else {
                int src = sfb == kShortBands - 1 ? sfb - 1 : sfb;
                intensityBand(h, begin, begin + width, sf.shortSf[src][w], sf.shortMax[src][w], ms);
            }
        }
    }
    if (right.mixedBlock) {
        int longEnd = bands_.longEdges[mixedLongBands_];
        int firstIs = mixedLongBands_;
        if (!shortNonZero) {
            firstIs = 0;
            while (firstIs < mixedLongBands_ && bands_.longEdges[firstIs + 1] <= last) ++firstIs;
            if (last >= 0) ++firstIs;
        }
        for (int sfb = 0; sfb < mixedLongBands_; ++sfb) {
            int begin = bands_.longEdges[sfb];
            int end = std::min<int>(bands_.longEdges[sfb + 1], longEnd);
            if (sfb < firstIs) {
                msRange(begin, end);
            } else {
                intensityBand(h, begin, end, sf.longSf[sfb], sf.longMax[sfb], ms);
            }
        }
    }
    nz_[0] = nz_[1] = kGranuleLines;
}

// Reorders short-block lines, reduces aliasing, applies the inverse transform and adds the overlap
// saved by the previous granule, leaving 18 time samples for each subband in hybridOut_. The
// second half of each transform becomes the overlap for the next granule, so it must run exactly
// once per granule and channel.
AIRCASTER_MP3_VECTOR_CLONES AIRCASTER_MP3_NO_COVERAGE void Mp3Decoder::hybrid(const GranuleInfo& g,
                                                                              int ch, int nz) {
    const Mp3MathTables& t = mp3MathTables();
    float* xr = xr_[ch];
    const bool shortBlocks = isShort(g);
    const bool mixed = shortBlocks && g.mixedBlock;
    // Rounds up to whole subbands: 37 lines reach into a third one.
    int active = (nz + 17) / 18;
    if (shortBlocks) {
        // Reorder short-block lines so each subband holds its three windows interleaved.
        float reordered[kGranuleLines];
        const int16_t* map = mixed ? mixedMap_ : shortMap_;
        for (int i = 0; i < kGranuleLines; ++i) reordered[i] = xr[map[i]];
        std::memcpy(xr, reordered, sizeof reordered);
        // In bitstream order nz counts through windows, not frequencies, so after reordering it no
        // longer bounds the subbands and all of them are processed.
        active = nz > 0 ? kSubbands : (mixed ? active : 0);
    }
    // Anti-alias butterflies between neighbouring long-block subbands.
    int aliasLimit = mixed ? 2 : (shortBlocks ? 0 : std::min(active + 1, kSubbands));
    for (int sb = 1; sb < aliasLimit; ++sb) {
        float* lo = xr + 18 * sb - 1;
        float* hi = xr + 18 * sb;
        for (int i = 0; i < 8; ++i) {
            float a = lo[-i];
            float b = hi[i];
            lo[-i] = a * t.aliasCs[i] - b * t.aliasCa[i];
            hi[i] = b * t.aliasCs[i] + a * t.aliasCa[i];
        }
    }
    // The butterflies move energy into the subband just above the last active one, so that subband
    // has to be transformed as well.
    if (!shortBlocks) active = aliasLimit;
    if (mixed) active = kSubbands;
    float(*out)[kSubbands] = hybridOut_[ch];
    float(*ov)[kSubbands] = overlap_[ch];
    // Long transforms, eight subbands at a time with the subband as the vector lane. Subbands
    // past the active ones carry zeros, which leaves them their overlap and clears it.
    const int longEnd = shortBlocks ? (mixed ? 2 : 0) : active;
    const float* win = t.window36[shortBlocks ? 0 : (g.windowSwitching ? g.blockType : 0)];
    // A start or stop block with the mixed flag transforms subbands 0 and 1 with the normal
    // window, as a mixed short block does.
    const bool mixedLong = !shortBlocks && g.windowSwitching && g.mixedBlock;
    constexpr int kLanes = 8;
    for (int base = 0; base < longEnd; base += kLanes) {
        const int valid = std::min(kLanes, longEnd - base);
        Vec8 w[36];
        for (int i = 0; i < 36; ++i) w[i] = Vec8{} + win[i];
        if (mixedLong && base == 0) {
            for (int i = 0; i < 36; ++i) w[i][0] = w[i][1] = t.window36[0][i];
        }
        Vec8 x[18] = {};
        for (int l = 0; l < valid; ++l) {
            for (int k = 0; k < 18; ++k) x[k][l] = xr[18 * (base + l) + k];
        }
        // The 18-point DCT-IV of the lines (see Mp3MathTables), eight subbands per vector.
        Vec8 xp[18];
        for (int k = 0; k < 18; ++k) xp[k] = x[k] * t.imdctPre[k];
        Vec8 p[9];
        Vec8 q[9];
        // Folding the input splits the 18-point DCT-II into two 9-point sums, as its even outputs
        // are symmetric in k and its odd ones antisymmetric. p leads to the even outputs and q to
        // the odd ones.
        for (int k = 0; k < 9; ++k) {
            p[k] = xp[k] + xp[17 - k];
            q[k] = (xp[k] - xp[17 - k]) * t.imdctMid[k];
        }
        Vec8 ev[9];
        Vec8 od[10];
        for (int m = 0; m < 9; ++m) {
            // Two sums per output so the additions do not wait on each other.
            Vec8 e0 = p[0] * t.cos9[0][m];
            Vec8 e1 = p[1] * t.cos9[1][m];
            Vec8 o0 = q[0] * t.cos9[0][m];
            Vec8 o1 = q[1] * t.cos9[1][m];
            for (int k = 2; k < 8; k += 2) {
                e0 += p[k] * t.cos9[k][m];
                e1 += p[k + 1] * t.cos9[k + 1][m];
                o0 += q[k] * t.cos9[k][m];
                o1 += q[k + 1] * t.cos9[k + 1][m];
            }
            ev[m] = e0 + e1 + p[8] * t.cos9[8][m];
            od[m] = o0 + o1 + q[8] * t.cos9[8][m];
        }
        // Lets the last odd output use the same neighbour sum as the others without a special
        // case; dct2[18] does the same for a[8].
        od[9] = Vec8{};
        Vec8 dct2[19];  // the 18-point DCT-II, with D[18] = 0
        for (int m = 0; m < 9; ++m) {
            dct2[2 * m] = ev[m];
            dct2[2 * m + 1] = od[m] + od[m + 1];
        }
        dct2[18] = Vec8{};
        // a[0..8] = C[9..17], a[9 + j] = -C[8 - j].
        Vec8 a[18];
        for (int j = 0; j < 9; ++j) {
            a[j] = dct2[9 + j] + dct2[10 + j];
            a[9 + j] = -(dct2[8 - j] + dct2[9 - j]);
        }
        // Outputs 0..8 are a[0..8], 9..17 their negated mirror; 18..26 are a[9..17] and 27..35
        // their mirror.
        Vec8 o[18];
        Vec8 nov[18];
        // The saved overlap must be loaded before the stores below replace it with the new half.
        for (int i = 0; i < 18; ++i) loadVec8(o[i], &ov[i][base]);
        for (int i = 0; i < 9; ++i) {
            o[i] += w[i] * a[i];
            o[17 - i] -= w[17 - i] * a[i];
            nov[i] = w[18 + i] * a[9 + i];
            nov[17 - i] = w[35 - i] * a[9 + i];
        }
        if (!mixed) {
            for (int i = 0; i < 18; ++i) {
                // Whole vectors are stored even when fewer than eight lanes are valid. The extra
                // lanes transform zeros, so they output their old overlap and leave zeros behind,
                // and longDone counts them: 13 subbands round up to 16.
                storeVec8(&out[i][base], o[i]);
                storeVec8(&ov[i][base], nov[i]);
            }
        } else {
            // A mixed block's short subbands keep their overlap for the short transforms below.
            for (int i = 0; i < 18; ++i) {
                for (int l = 0; l < valid; ++l) {
                    out[i][base + l] = o[i][l];
                    ov[i][base + l] = nov[i][l];
                }
            }
        }
    }
    const int longDone =
        shortBlocks ? longEnd : std::min(kSubbands, (longEnd + kLanes - 1) / kLanes * kLanes);
    // Short blocks: three 12-point transforms per subband, overlapped at offsets 6, 12 and 18.
    for (int sb = longEnd; sb < active && shortBlocks; ++sb) {
        const float* x = xr + 18 * sb;
        // The windows land on samples 6 to 17, 12 to 23 and 18 to 29 of the 36, so neighbours
        // overlap by six and both ends stay zero. The first 18 samples go out now and the rest
        // wait for the next granule.
        float z[36] = {};
        for (int w = 0; w < 3; ++w) {
            float yw[12] = {};
            for (int k = 0; k < 6; ++k) {
                float v = x[3 * k + w];
                for (int i = 0; i < 12; ++i) yw[i] += t.imdct12[k][i] * v;
            }
            for (int i = 0; i < 12; ++i) z[6 + 6 * w + i] += yw[i];
        }
        for (int i = 0; i < 18; ++i) {
            out[i][sb] = ov[i][sb] + z[i];
            ov[i][sb] = z[18 + i];
        }
    }
    // Silent subbands: what overlap is left, then zeros.
    const int done = std::max(longDone, shortBlocks ? active : 0);
    for (int sb = done; sb < kSubbands; ++sb) {
        if (sb < overlapSubbands_[ch]) {
            for (int i = 0; i < 18; ++i) {
                out[i][sb] = ov[i][sb];
                ov[i][sb] = 0.0f;
            }
        } else {
            for (int i = 0; i < 18; ++i) out[i][sb] = 0.0f;
        }
    }
    // Everything from done upwards has just had its overlap cleared or already held zeros, so the
    // next granule need not look at it.
    overlapSubbands_[ch] = done;
    // Frequency inversion: odd samples of odd subbands change sign.
    for (int s = 1; s < 18; s += 2) {
        for (int sb = 1; sb < kSubbands; sb += 2) out[s][sb] = -out[s][sb];
    }
}

bool Mp3Decoder::decodeFrame(const Mp3FrameHeader& h, const uint8_t* body, int bodyBytes,
                             int32_t* out) {
    const int crcBytes = h.hasCrc ? 2 : 0;
    const int sideBytes = h.sideInfoBytes();
    // Checked before anything is stored, so a frame that is too short leaves the reservoir and the
    // filter state untouched.
    if (bodyBytes < crcBytes + sideBytes) return false;
    const SideInfo side = parseSideInfo(h, body + crcBytes);
    const uint8_t* mainData = body + crcBytes + sideBytes;
    size_t mainBytes =
        std::min(static_cast<size_t>(bodyBytes - crcBytes - sideBytes), kMaxFrameBytes);

    // Keep the last main_data_begin bytes of what was held, then append this frame's main data.
    const size_t held = reservoirBytes_;
    const size_t want = static_cast<size_t>(side.mainDataBegin);
    const size_t keep = std::min(want, held);
    // With 1000 bytes held and 300 wanted, bytes 700 to 999 move to the front. The ranges can
    // overlap, hence memmove.
    if (keep > 0 && held > keep) std::memmove(reservoir_, reservoir_ + held - keep, keep);
    std::memcpy(reservoir_ + keep, mainData, mainBytes);
    reservoirBytes_ = keep + mainBytes;
    std::memset(reservoir_ + reservoirBytes_, 0, 8);
    // The test comes after the append on purpose: the frame cannot be decoded, but its bytes are
    // now held and may complete a later frame.
    if (held < want) return false;

    Mp3BitReader bits(reservoir_, reservoirBytes_);
    size_t granuleStart = 0;
    const int channels = std::min(h.channels(), channels_);
    // The stereo tools apply to joint-stereo frames alone; in other modes the extension bits are
    // ignored.
    const bool joint = h.channelMode == kChannelModeJoint && channels == 2 && h.modeExtension != 0;
    for (int gr = 0; gr < h.granules(); ++gr) {
        for (int ch = 0; ch < channels; ++ch) {
            const GranuleInfo& g = side.granule[gr][ch];
            // Each channel's data starts where part23Length says the previous one ended, not where
            // its decoding happened to stop, so stuffing bits are skipped and an error in one
            // channel does not shift the next.
            bits.seekBits(granuleStart);
            const size_t endBit = granuleStart + static_cast<size_t>(g.part23Length);
            if (h.version == 0) {
                readScalefactorsMpeg1(bits, g, gr, ch, side);
            } else {
                readScalefactorsMpeg2(bits, g, ch, ch == 1 && (h.modeExtension & 1) && joint);
            }
            nz_[ch] = decodeSpectrum(bits, g, endBit, xr_[ch]);
            requantise(g, sf_[ch], nz_[ch], xr_[ch]);
            granuleStart = endBit;
        }
        // Both channels must be requantised by now, and neither may have gone through hybrid,
        // which overwrites short-block lines with their reordered form.
        if (joint) stereo(h, side.granule[gr][1]);
        for (int ch = 0; ch < channels; ++ch) {
            hybrid(side.granule[gr][ch], ch, nz_[ch]);
            // Samples are interleaved, so each channel starts at its own offset and steps by
            // channels_; the second granule begins 18 * 32 samples per channel later.
            int32_t* dst = out + gr * kGranuleSlots * kSubbands * channels_ + ch;
            synthesis_[ch].run(hybridOut_[ch], kGranuleSlots, dst, channels_);
        }
    }
    return true;
}

}  // namespace aircaster::mp3
