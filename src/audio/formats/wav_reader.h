#pragma once
// The reader of RIFF WAVE files.
#include <string>

#include "audio/audio_stream.h"

namespace aircaster {

// Largest sample rate a WAV (and the other readers) may declare.
constexpr uint32_t kMaxWavSampleRate = 196000;

// Opens a WAV file. Never fails outright: on failure the holder holds an error stream with
// StreamError::Corrupt or StreamError::CannotOpen; a sample format other than PCM of at most 16
// bits goes to the codec-conversion stream, which carries StreamError::CodecMissing when nothing
// decodes it.
StreamRef openWav(const std::string& path);

}  // namespace aircaster
