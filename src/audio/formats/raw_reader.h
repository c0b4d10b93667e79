#pragma once
#include <string>

#include "audio/audio_stream.h"
#include "audio/formats/raw_audio_settings.h"

namespace aircaster {

// Opens a headerless file: the whole file is sample data in the encoding, rate and channel
// count of `settings`. A codec index outside the list gives StreamError::Empty.
StreamRef openRaw(const std::string& path, const RawAudioSettings& settings);

}  // namespace aircaster
