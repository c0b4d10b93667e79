#pragma once
// Moves sources through the converters their sinks need into the sinks, block by block, with
// progress and the user's cancel.
#include <string_view>
#include <vector>

#include "audio/audio_sink.h"
#include "audio/audio_stream.h"
#include "core/progress_pump.h"

namespace aircaster {

// Peaks are limited to 16-bit full scale before the encoder.
constexpr int32_t kEncoderCeiling = 0x7FFF0;

struct SinkFeed {
    StreamRef source;
    SinkRef sink;
};

// Line 0 `title`, line 1 "Please wait..."; the source is mixed down to stereo when it has
// more channels, converted to the sink's rate and channels and limited, then written to the
// sink block by block until the stream reports its end (a length that is an estimate only
// drives the bar), with a pump before each block: Done, Cancelled (the blocks written so
// far stay written), Failed when the source carries an error or the sink is unusable (no message).
TaskResult pumpToSink(std::string_view title, StreamRef source, SinkRef sink, ProgressPump& window);

// The same for several pairs at once, each moved in turn so that they keep level in time:
// their sinks (encoder programs) work at the same time. The bar shows the pairs' mean share.
// Failed when any source carries an error or any sink is unusable.
TaskResult pumpToSinks(std::string_view title, std::vector<SinkFeed> feeds, ProgressPump& window);

}  // namespace aircaster
