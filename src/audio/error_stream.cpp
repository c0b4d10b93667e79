/*
 * Gives a failed open a real stream object, so its error code travels through the ordinary stream
 * interface.
 */
#include "audio/error_stream.h"

#include <cstring>

namespace aircaster {

namespace {

constexpr int32_t kErrorStreamRate = 11025;
constexpr int32_t kErrorStreamPeak = 0x200000;

}  // namespace

ErrorStream::ErrorStream(StreamError code) : AudioStream(kErrorStreamRate, 1, kErrorStreamPeak) {
    setError(code);
}

void ErrorStream::read(int32_t* samples, int32_t frames) {
    // The guard matters: a negative count would turn into a huge size_t.
    if (frames > 0) std::memset(samples, 0, sizeof(int32_t) * static_cast<size_t>(frames));
}

StreamRef makeErrorStream(StreamError code) {
    return StreamRef(new ErrorStream(code));
}

}  // namespace aircaster
