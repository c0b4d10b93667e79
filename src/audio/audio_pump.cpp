#include "audio/audio_pump.h"

#include <algorithm>
#include <vector>

namespace aircaster {

PumpedBlock readPumpBlock(AudioStream& stream, int32_t* samples) {
    PumpedBlock b;
    if (stream.position() >= stream.length()) return b;
    const int64_t start = stream.position();
    stream.read(samples, kPumpBlockFrames);
    b.read = true;
    // The read may have met the end: only the frames before the length are the stream's.
    b.frames =
        static_cast<int32_t>(std::clamp<int64_t>(stream.length() - start, 0, kPumpBlockFrames));
    // A position that cannot grow any further (32-bit saturation) is an end too.
    b.more = stream.position() > start && stream.position() < stream.length();
    return b;
}

PumpResult pumpStream(AudioStream& stream, const PumpBlock& block, const PumpProgress& progress) {
    PumpResult result;
    std::vector<int32_t> samples(static_cast<size_t>(kPumpBlockFrames) * stream.channels());
    for (;;) {
        const PumpedBlock b = readPumpBlock(stream, samples.data());
        if (!b.read) break;
        if (b.frames > 0) {
            result.frames += b.frames;
            if (!block(samples.data(), b.frames)) {
                result.stopped = true;
                break;
            }
        }
        if (progress) progress(result.frames, stream.length());
        if (!b.more) break;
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
