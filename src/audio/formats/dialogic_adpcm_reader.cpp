/*
 * Turns a headerless stream of 4-bit codes into 32-bit samples. A read advances the position,
 * fetches the bytes it needs and feeds their codes to the decoder in file order, which matters
 * because each sample builds on the predictor and step index left by the one before. When a
 * request ends between the two codes of a byte, that byte is kept for the next read.
 */
#include "audio/formats/dialogic_adpcm_reader.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

#include "audio/formats/file_bytes.h"

namespace aircaster {

namespace {

constexpr int kSteps = 49;
constexpr std::array<int32_t, kSteps> kStepSize = {
    16,  17,  19,  21,  23,  25,  28,  31,  34,  37,  41,   45,   50,   55,   60,  66,  73,
    80,  88,  97,  107, 118, 130, 143, 157, 173, 190, 209,  230,  253,  279,  307, 337, 371,
    408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552};
constexpr std::array<int, 8> kIndexAdjust = {-1, -1, -1, -1, 2, 4, 6, 8};

}  // namespace

// From the initial state, code 7 gives m = 240 and a predictor of 16 * 240 = 3840, and moves the
// index to 8. Code 8 then gives m = -16 and 3840 - 60 + 34 * -16 = 3236.
int32_t DialogicDecoder::decode(unsigned code) {
    // Clamped before use, because the adjustment below can leave the index at -1 or past 48.
    stepIndex = std::clamp(stepIndex, 0, kSteps - 1);
    int32_t m = static_cast<int32_t>(2 * (code & 7) + 1) * 16;
    if ((code & 8) != 0) m = -m;
    predictor = predictor - (predictor >> 6) + kStepSize[static_cast<size_t>(stepIndex)] * m;
    stepIndex += kIndexAdjust[code & 7];
    return predictor;
}

DialogicAdpcmReader::DialogicAdpcmReader(SharedFile file, int32_t sampleRate)
    : AudioStream(sampleRate, 1, kDialogicPeak), file_(std::move(file)) {
    bytes_.resize(static_cast<size_t>(kMaxReadFrames) / 2 + 1);
}

int32_t DialogicAdpcmReader::length() {
    return static_cast<int32_t>(
        std::min<int64_t>(std::max<int64_t>(file_.size(), 0) * 2, INT32_MAX));
}

void DialogicAdpcmReader::seek(int32_t frame) {
    position_ = frame;
    haveLeftover_ = false;
    const int64_t byte = frame > 0 ? frame / 2 : 0;
    file_.seek(byte, SeekFrom::Start);
    // A position in the middle of a byte starts with that byte's low code.
    if (frame > 0 && (frame & 1) != 0 && readFully(file_, &leftover_, 1)) haveLeftover_ = true;
}

void DialogicAdpcmReader::read(int32_t* samples, int32_t frames) {
    if (frames <= 0) return;
    frames = std::min(frames, kMaxReadFrames);
    // Frames before the start or past the end of the file stay silent.
    std::memset(samples, 0, sizeof(int32_t) * static_cast<size_t>(frames));
    // Headerless codes run to the end of the file: no length cuts the read.
    const ReadWindow window = advanceRead(position_, frames, -1);
    if (window.take <= 0) return;
    int32_t* out = samples + window.leading;
    int64_t wanted = window.take;

    if (wanted > 0 && haveLeftover_) {
        *out++ = decoder_.decode(leftover_ & 0x0F);
        haveLeftover_ = false;
        --wanted;
    }
    if (wanted <= 0) return;
    // Rounds up: 5 codes need 3 bytes, and the sixth code is left over.
    const size_t byteCount = static_cast<size_t>(wanted + 1) / 2;
    const size_t got = readUpTo(file_, bytes_.data(), byteCount);
    for (size_t i = 0; i < got; ++i) {
        *out++ = decoder_.decode(bytes_[i] >> 4);
        if (--wanted == 0) {
            // The wanted codes end in the middle of this byte: its low code starts the
            // next read.
            leftover_ = bytes_[i];
            haveLeftover_ = true;
            break;
        }
        *out++ = decoder_.decode(bytes_[i] & 0x0F);
        --wanted;
    }
}

}  // namespace aircaster
