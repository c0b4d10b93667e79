/*
 * Each feed becomes a chain: a source wrapped in the converters its sink needs, plus a block
 * buffer and counters. The chains are all built before the first block is read, so a bad feed
 * fails the call before any sink gets sound. One loop then moves single blocks, picking the chain
 * with the least time delivered, until none has more.
 */
#include "recordings/pump_to_sink.h"

#include <algorithm>

#include "audio/audio_pump.h"
#include "audio/dsp/convert_to.h"
#include "audio/dsp/stereo_downmix.h"

namespace aircaster {

namespace {

struct Chain {
    StreamRef stream;
    SinkRef sink;
    std::vector<int32_t> block;
    int64_t start = 0;
    int64_t delivered = 0;
    bool more = true;

    // Seconds moved so far, to keep the chains level.
    double time() const { return static_cast<double>(delivered) / stream->sampleRate(); }
    // Counts from where the stream stood at the start: length 1000, start 200 and 400 delivered
    // give 0.5. Delivering more than the length promised stays at 1.0.
    double share() const {
        const int64_t total = int64_t{stream->length()} - start;
        return total > 0 ? std::min(1.0, static_cast<double>(delivered) / total) : 1.0;
    }
};

}  // namespace

TaskResult pumpToSink(std::string_view title, StreamRef source, SinkRef sink,
                      ProgressPump& window) {
    return pumpToSinks(title, {{std::move(source), std::move(sink)}}, window);
}

TaskResult pumpToSinks(std::string_view title, std::vector<SinkFeed> feeds, ProgressPump& window) {
    window.setLine(0, title);
    window.setLine(1, "Please wait...");
    window.setProgress(0);
    std::vector<Chain> chains;
    for (auto& feed : feeds) {
        if (!feed.source || !feed.source->ok() || !feed.sink || !feed.sink->usable())
            return TaskResult::Failed;
        StreamRef s = std::move(feed.source);
        if (StereoDownmix::needed(s->channels())) s = StreamRef(new StereoDownmix(s));
        convertTo(s, feed.sink->sampleRate(), feed.sink->channels());
        limitPeaks(s, kEncoderCeiling);
        Chain c;
        // Sized after the conversion, because the block holds the converted channel count.
        c.block.resize(static_cast<size_t>(kPumpBlockFrames) * s->channels());
        c.start = s->position();
        c.stream = std::move(s);
        c.sink = std::move(feed.sink);
        chains.push_back(std::move(c));
    }
    for (;;) {
        // The chain that is furthest behind in time moves next.
        Chain* next = nullptr;
        for (auto& c : chains) {
            // A tie keeps the earlier chain: 22050 frames at 44100 Hz and 4000 at 8000 Hz are both
            // 0.5 s.
            if (c.more && (!next || c.time() < next->time())) next = &c;
        }
        // An empty feed list ends here too, before the mean below divides by the number of chains.
        if (!next) return TaskResult::Done;
        if (window.pumpMessages()) return TaskResult::Cancelled;
        const PumpedBlock b = readPumpBlock(*next->stream, next->block.data());
        next->more = b.more;
        // Frames are written whatever `more` says, so a block that brings both sound and the end
        // is not lost.
        if (b.frames > 0) {
            next->sink->write(next->block.data(), b.frames);
            next->delivered += b.frames;
        }
        double share = 0;
        for (const auto& c : chains) share += c.share();
        window.setProgress(share / static_cast<double>(chains.size()));
    }
}

}  // namespace aircaster
