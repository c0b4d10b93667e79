#pragma once
#include "audio/audio_stream.h"

namespace aircaster {

// What a failed open returns: carries the error code, 11025 Hz mono, peak bound 0x200000,
// reads zeros, position and length 0. With code 1 it is the placeholder callers start from.
class ErrorStream : public AudioStream {
public:
    explicit ErrorStream(StreamError code);
    void read(int32_t* samples, int32_t frames) override;
    int32_t position() override { return 0; }
    int32_t length() override { return 0; }
};

// A stream holder holding an error stream with `code`.
StreamRef makeErrorStream(StreamError code);

}  // namespace aircaster
