#include "audio/audio_pump.h"

#include <algorithm>
#include <vector>

namespace aircaster {

PumpResult pumpStream(AudioStream& stream, const PumpBlock& block, const PumpProgress& progress) {
    PumpResult result;
    std::vector<int32_t> samples(static_cast<size_t>(kPumpBlockFrames) * stream.channels());
    while (stream.position() < stream.length()) {
        const int64_t start = stream.position();
        stream.read(samples.data(), kPumpBlockFrames);
        // The read may have met the end: only the frames before the length are the stream's.
        const auto frames =
            static_cast<int32_t>(std::clamp<int64_t>(stream.length() - start, 0, kPumpBlockFrames));
        if (frames > 0) {
            result.frames += frames;
            if (!block(samples.data(), frames)) {
                result.stopped = true;
                break;
            }
        }
        if (progress) progress(result.frames, stream.length());
        // A position that cannot grow any further (32-bit saturation) is an end too.
        if (stream.position() <= start) break;
    }
    return result;
}

PumpResult pumpStream(AudioStream& stream, AudioSink& sink, const PumpProgress& progress) {
    return pumpStream(
        stream,
        [&sink](const int32_t* samples, int32_t frames) {
            sink.write(samples, frames);
            return true;
        },
        progress);
}

}  // namespace aircaster
