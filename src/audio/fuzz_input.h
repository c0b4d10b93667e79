#pragma once
// Shared by the reader fuzz targets: the input bytes become a file (an in-memory one, found
// by path), which a reader opens; the stream is then read in bounded steps, sought and read
// again.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/audio_stream.h"
#include "audio/dsp/convert_to.h"
#include "platform/memory_file.h"

namespace aircaster::fuzz {

// Frames read from one stream in a pass, so a header that declares gigabytes stays quick.
constexpr int32_t kMaxFuzzFrames = 1 << 15;
constexpr int32_t kMaxFuzzSamples = 1 << 16;
constexpr int32_t kFuzzStep = 4099;
constexpr int32_t kSeekReadFrames = 1000;

// The path of an in-memory file holding `data`.
inline std::string inputFile(const uint8_t* data, size_t size) {
    static MemoryFile file("fuzz-input");
    if (!file.replace(std::span<const uint8_t>(data, size))) return "/nonexistent";
    return file.path();
}

// Reads the stream in steps, then seeks to a few places and reads again.
inline void exercise(AudioStream& s, int32_t maxFrames = kMaxFuzzFrames) {
    std::vector<int32_t> buf(static_cast<size_t>(kMaxReadFrames) * s.channels());
    const int32_t length = s.length();
    // Many channels make each frame expensive: bound the samples, not only the frames.
    maxFrames = std::min(maxFrames, kMaxFuzzSamples / s.channels());
    int32_t total = 0;
    while (total < std::min(length, maxFrames)) {
        const int32_t n = std::min(kFuzzStep, maxFrames - total);
        s.read(buf.data(), n);
        total += n;
    }
    const int64_t places[] = {-77, 1, length / 2, int64_t{length} - 5, int64_t{length} + 3};
    for (int64_t p : places) {
        s.seek(static_cast<int32_t>(std::clamp<int64_t>(p, INT32_MIN, INT32_MAX)));
        s.read(buf.data(), 333);
        s.read(buf.data(), kSeekReadFrames);
    }
    (void)s.position();
}

// The import chain on top of whatever the header declared (mono and stereo streams; the
// converters make nothing else in the import).
inline void exerciseChain(StreamRef s) {
    if (s->channels() > 2) return;
    s->seek(0);
    convertTo(s, 22050, 2);
    limitPeaks(s, kPeak16);
    // Short reads: the converters' arithmetic does not depend on the input, only on the
    // declared rate and channels and on the sample values, which short reads cover.
    // Reads stay inside the length: past it a resampler with an extreme rate ratio would
    // consume millions of silent source frames per output frame.
    std::vector<int32_t> buf(static_cast<size_t>(kSeekReadFrames) * s->channels());
    const int32_t length = s->length();
    s->read(buf.data(), std::clamp(length, 0, kSeekReadFrames));
    s->seek(length - 10);
    s->read(buf.data(), std::clamp(length, 0, 10));
}

}  // namespace aircaster::fuzz
