#pragma once
// Planning of the converters put in front of a stream before it reaches an encoder.
#include "audio/audio_stream.h"

namespace aircaster {

// Replaces the held stream by a chain that delivers `rate` frames per second and
// `channels` channels: fewer channels first, then one resampler (or two when the rate drops
// below a quarter), then more channels last. A stream carrying an error is left as it is.
void convertTo(StreamRef& stream, int32_t rate, uint8_t channels);

// Wraps the held stream in a PeakLimiter when its peak bound is above `ceiling`.
void limitPeaks(StreamRef& stream, int32_t ceiling);

}  // namespace aircaster
