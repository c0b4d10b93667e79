/*
 * Stacks converters on a stream, each wrapping the one held so far and taking its place in the
 * caller's reference. Dropping channels before resampling and adding them after keeps the
 * resampler on the smaller count.
 */
#include "audio/dsp/convert_to.h"

#include "audio/dsp/channel_converter.h"
#include "audio/dsp/peak_limiter.h"
#include "audio/dsp/resampler.h"

namespace aircaster {

namespace {
void convertChannels(StreamRef& stream, uint8_t channels) {
    if (ChannelConverter::converts(stream->channels(), channels))
        stream = StreamRef(new ChannelConverter(stream, channels));
}
}  // namespace

void convertTo(StreamRef& stream, int32_t rate, uint8_t channels) {
    if (!stream || !stream->ok()) return;
    if (channels < stream->channels()) convertChannels(stream, channels);
    const int32_t sourceRate = stream->sampleRate();
    if (rate > 0 && rate != sourceRate) {
        // From 44100 the limit is 11025, so 8000 is reached by way of 16000, while 11025 itself
        // takes one stage.
        if (rate < (sourceRate >> 2)) {
            stream = StreamRef(new Resampler(stream, rate * 2, Resampler::Band::Wide));
        }
        stream = StreamRef(new Resampler(stream, rate, Resampler::Band::Normal));
    }
    if (channels != stream->channels()) convertChannels(stream, channels);
}

void limitPeaks(StreamRef& stream, int32_t ceiling) {
    if (stream && stream->peakBound() > ceiling)
        stream = StreamRef(new PeakLimiter(stream, ceiling));
}

}  // namespace aircaster
