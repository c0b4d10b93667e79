/*
 * Source samples pass through three look-ahead blocks and leave from the first one, multiplied by
 * a moving gain. read() primes the blocks on first use or after a seek and shifts them along by
 * one when the current block runs out. Both paths end in ramp(), which plans the gain for the
 * block about to play. frameInBlock_ ties them together: up to block_ it is the offset in the
 * current block, while 3 * block_ means nothing is buffered.
 */
#include "audio/dsp/peak_limiter.h"

#include <algorithm>
#include <cstring>

namespace aircaster {

namespace {
constexpr int kQ = 12;
constexpr int32_t kLowMask = (1 << kQ) - 1;
}  // namespace

// At unity gain gHi is 4096 and gLo is 0, so the sample comes back unchanged.
int32_t mulQ24(int32_t sample, int32_t gain) {
    const int64_t sHi = sample >> kQ;
    const int64_t sLo = sample & kLowMask;
    const int64_t gHi = gain >> kQ;
    const int64_t gLo = gain & kLowMask;
    return static_cast<int32_t>(sHi * gHi + ((sHi * gLo) >> kQ) + ((sLo * gHi) >> kQ));
}

PeakLimiter::PeakLimiter(StreamRef source, int32_t ceiling)
    : StreamConverter(std::move(source)),
      ceiling_(std::clamp(ceiling, 0, kMaxCeiling)),
      block_(std::clamp(sampleRate() / kBlocksPerSecond, kMinBlock, kMaxBlock)),
      nch_(channels()),
      frameInBlock_(3 * block_) {
    setPeakBound(ceiling_);
    for (auto& b : buffers_) b.assign(static_cast<size_t>(block_) * nch_, 0);
}

// The divisor is above peak / 64 and at least 1, so rounding only ever lowers the gain. Ceiling
// 32767 and peak 65534 give divisor 1024, quotient 16383 and gain 8388096, just under half of
// unity.
int32_t PeakLimiter::blockGain(int64_t peak) const {
    if (peak <= ceiling_) return kUnityGain;
    const int64_t divisor = (peak + 64) >> 6;
    return static_cast<int32_t>(((int64_t{ceiling_} << 9) / divisor) << 9);
}

// Reads the next block from the source into buffer i and returns its gain.
int32_t PeakLimiter::readBlock(int i) {
    int32_t* b = buffer(i);
    source_->read(b, block_);
    int64_t maxSample = 0;
    int64_t minSample = 0;
    const size_t n = static_cast<size_t>(block_) * nch_;
    for (size_t k = 0; k < n; ++k) {
        maxSample = std::max<int64_t>(maxSample, b[k]);
        minSample = std::min<int64_t>(minSample, b[k]);
    }
    // Negated in 64 bits, because the magnitude of INT32_MIN does not fit in 32.
    return blockGain(std::max(maxSample, -minSample));
}

void PeakLimiter::ramp() {
    int64_t e = std::min(gains_[1], gains_[2]) - int64_t{gain_};
    const int64_t sum = int64_t{gains_[0]} + gains_[1] + gains_[2] + gains_[3];
    const int64_t d = (sum >> 2) - gain_;
    if (d < e) e = d;
    // The remainder is applied at once so that the block ends exactly on target: e = -1000 over
    // 300 frames is -100 now and -3 per frame.
    gain_ = static_cast<int32_t>(gain_ + e % block_);
    increment_ = static_cast<int32_t>(e / block_);
}

void PeakLimiter::prime() {
    const int32_t first = readBlock(0);
    gains_[0] = gains_[1] = first;
    gains_[2] = readBlock(1);
    gains_[3] = readBlock(2);
    gain_ = first;
    ramp();
    frameInBlock_ = 0;
}

void PeakLimiter::nextBlock() {
    std::rotate(buffers_.begin(), buffers_.begin() + 1, buffers_.end());
    gains_[0] = gains_[1];
    gains_[1] = gains_[2];
    gains_[2] = gains_[3];
    gains_[3] = readBlock(2);
    ramp();
    frameInBlock_ = 0;
}

void PeakLimiter::read(int32_t* samples, int32_t frames) {
    if (frames <= 0) return;
    frames = std::min(frames, kMaxReadFrames);
    if (!ok()) {
        std::memset(samples, 0, sizeof(int32_t) * static_cast<size_t>(frames) * nch_);
        return;
    }
    // Tested before the loop, whose block_ check would also match the unprimed mark and shift
    // blocks that were never filled.
    if (frameInBlock_ >= 3 * block_) prime();
    int32_t done = 0;
    while (done < frames) {
        if (frameInBlock_ >= block_) nextBlock();
        const int32_t take = std::min(frames - done, block_ - frameInBlock_);
        const int32_t* in = buffer(0) + static_cast<size_t>(frameInBlock_) * nch_;
        int32_t* out = samples + static_cast<size_t>(done) * nch_;
        if (gain_ >= kUnityGain && increment_ == 0) {
            std::memcpy(out, in, sizeof(int32_t) * static_cast<size_t>(take) * nch_);
        } else {
            for (int32_t f = 0; f < take; ++f) {
                for (size_t c = 0; c < nch_; ++c) {
                    out[f * nch_ + c] = mulQ24(in[f * nch_ + c], gain_);
                }
                gain_ += increment_;
            }
        }
        frameInBlock_ += take;
        done += take;
    }
}

// The source is three blocks ahead of the current block's start; while unprimed, the two block
// terms cancel and its own position remains.
int32_t PeakLimiter::position() {
    return static_cast<int32_t>(int64_t{source_->position()} - 3 * int64_t{block_} + frameInBlock_);
}

void PeakLimiter::seek(int32_t frame) {
    source_->seek(frame);
    frameInBlock_ = 3 * block_;  // primed again at the next read
}

}  // namespace aircaster
