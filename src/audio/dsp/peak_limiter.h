#pragma once
// A look-ahead peak limiter: the stream is cut into blocks of about 1/35 s, each block gets
// the gain that brings its peak down to the ceiling, and the gain moves linearly across a
// block towards the smallest gain of the blocks around it, so that no output sample
// exceeds the ceiling.
#include <array>
#include <vector>

#include "audio/dsp/stream_converter.h"

namespace aircaster {

// 1.0 in the limiter's Q24 gains.
constexpr int32_t kUnityGain = 0x1000000;
// The largest ceiling a limiter accepts.
constexpr int32_t kMaxCeiling = 0x3FFFFF;

// The Q24 product of a sample and a gain, as the limiter computes it (the product of the two
// low 12-bit halves is left out).
int32_t mulQ24(int32_t sample, int32_t gain);

class PeakLimiter : public StreamConverter {
public:
    static constexpr int32_t kBlocksPerSecond = 35;
    static constexpr int32_t kMinBlock = 20;
    static constexpr int32_t kMaxBlock = 8192;

    PeakLimiter(StreamRef source, int32_t ceiling);

    void read(int32_t* samples, int32_t frames) override;
    int32_t position() override;
    void seek(int32_t frame) override;

    int32_t blockSize() const { return block_; }
    int32_t ceiling() const { return ceiling_; }
    // The gain for a block whose peak magnitude is `peak`.
    int32_t blockGain(int64_t peak) const;

private:
    int32_t* buffer(int i) { return buffers_[static_cast<size_t>(i)].data(); }
    int32_t readBlock(int i);
    void prime();
    void nextBlock();
    void ramp();

    int32_t ceiling_;
    int32_t block_;
    size_t nch_;
    std::array<std::vector<int32_t>, 3> buffers_;  // current, next, the one after
    std::array<int32_t, 4> gains_{};               // just finished, current, next, after
    int32_t gain_ = kUnityGain;
    int32_t increment_ = 0;
    int32_t frameInBlock_;
};

}  // namespace aircaster
