#include "recordings/pump_to_sink.h"

#include <algorithm>

#include "audio/audio_pump.h"
#include "audio/convert_to.h"
#include "audio/stereo_downmix.h"

namespace aircaster {

int pumpToSink(std::string_view title, StreamRef source, SinkRef sink, ProgressPump& window) {
    window.setLine(0, title);
    window.setLine(1, "Please wait...");
    window.setProgress(0);
    if (!source || !source->ok() || !sink || !sink->usable()) return 2;

    if (StereoDownmix::needed(source->channels())) source = StreamRef(new StereoDownmix(source));
    convertTo(source, sink->sampleRate(), sink->channels());
    limitPeaks(source, kEncoderCeiling);

    const int64_t start = source->position();
    const PumpResult pumped = pumpStream(
        *source,
        [&](const int32_t* samples, int32_t frames) {
            if (window.pumpMessages()) return false;
            sink->write(samples, frames);
            return true;
        },
        [&](int64_t delivered, int64_t length) {
            const int64_t total = length - start;
            if (total > 0)
                window.setProgress(std::min(1.0, static_cast<double>(delivered) / total));
        });
    if (pumped.stopped) return 1;
    return 0;
}

}  // namespace aircaster
