#pragma once
// Reading a stream to its end, block by block, for everything that turns a whole stream into
// something else (the decode command, the recordings import). The length a stream reports
// before it has been read may be an estimate (an MP3 without a frame count); the pump goes by
// the stream's end, not by that first figure: it re-reads the length after every block, stops
// once the position has reached it, and cuts the last block to it.
#include <cstdint>
#include <functional>

#include "audio/audio_sink.h"
#include "audio/audio_stream.h"

namespace aircaster {

// Frames asked of the stream per block.
constexpr int32_t kPumpBlockFrames = kMaxReadFrames;

// Receives one block: frames x channels interleaved samples. Returning false stops the pump.
using PumpBlock = std::function<bool(const int32_t* samples, int32_t frames)>;
// Called after every block with the frames delivered so far and the stream's length as it
// stands: an estimate while the stream is being read, exact once it has met its end. For
// progress displays only.
using PumpProgress = std::function<void(int64_t delivered, int64_t length)>;

struct PumpResult {
    int64_t frames = 0;    // frames handed on
    bool stopped = false;  // the block callback asked to stop before the end
};

// One block of a pump, for callers that move several streams in turn.
struct PumpedBlock {
    int32_t frames = 0;  // frames of the block that are the stream's
    bool read = false;   // false: the stream had already ended, nothing was read
    bool more = false;   // the stream goes on after this block
};
// Reads the next block (kPumpBlockFrames frames into `samples`) unless the stream has ended.
PumpedBlock readPumpBlock(AudioStream& stream, int32_t* samples);

// Reads `stream` from its current position to its end, handing each block to `block`.
// Streams whose length is an estimate keep it ahead of their position until they have met
// their end, so a length reached after a read is the end.
PumpResult pumpStream(AudioStream& stream, const PumpBlock& block,
                      const PumpProgress& progress = {});
// The same into a sink (which must take the stream's channel count).
PumpResult pumpStream(AudioStream& stream, AudioSink& sink, const PumpProgress& progress = {});

}  // namespace aircaster
