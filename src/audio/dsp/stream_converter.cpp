#include "audio/dsp/stream_converter.h"
#include "audio/error_stream.h"

namespace aircaster {

namespace {
// A converter must always have a source; a missing one is treated as a failed placeholder.
StreamRef orPlaceholder(StreamRef source) {
    return source ? source : makeErrorStream(StreamError::Empty);
}
}  // namespace

StreamConverter::StreamConverter(StreamRef source)
    : AudioStream(1, 1, kPeak16), source_(orPlaceholder(std::move(source))) {
    setFormat(source_->sampleRate(), source_->channels());
    setPeakBound(source_->peakBound());
    if (!source_->ok()) setError(StreamError::SourceFailed);
}

}  // namespace aircaster
