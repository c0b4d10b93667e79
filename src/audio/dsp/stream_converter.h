#pragma once
// The base of every converter: a stream that reads from another stream.
#include "audio/audio_stream.h"

namespace aircaster {

// Holds its source for its whole life, copies the source's rate, channel count and peak
// bound, and carries StreamError::SourceFailed when the source carries an error. position, length
// and seek forward to the source unless a converter replaces them.
class StreamConverter : public AudioStream {
public:
    explicit StreamConverter(StreamRef source);

    int32_t position() override { return source_->position(); }
    int32_t length() override { return source_->length(); }
    void seek(int32_t frame) override { source_->seek(frame); }

    AudioStream& source() { return *source_; }

protected:
    StreamRef source_;
};

}  // namespace aircaster
