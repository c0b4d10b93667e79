#pragma once
#include "audio/audio_sink.h"

namespace aircaster {

// The placeholder sink: 44100 Hz mono, unusable, discards what it is given.
class NullSink : public AudioSink {
public:
    NullSink();
    void write(const int32_t* samples, int32_t frames) override;
};

}  // namespace aircaster
