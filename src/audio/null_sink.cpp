/*
 * Counts the frames it is given, ignores their samples, and flags itself unusable from
 * construction on.
 */
#include "audio/null_sink.h"

namespace aircaster {

namespace {

constexpr int32_t kNullSinkRate = 44100;

}  // namespace

NullSink::NullSink() : AudioSink(kNullSinkRate, 1) {
    setErrorFlags(kSinkUnusable);
}

void NullSink::write(const int32_t*, int32_t frames) {
    countFrames(frames);
}

}  // namespace aircaster
