#pragma once
// Opening of the recordings that built-in readers decode, chosen by extension.
#include <string>
#include <string_view>

#include "audio/audio_stream.h"

namespace aircaster {

// Whether `extension` (lower case, with the dot) has a built-in reader: ".wav", ".mp3",
// ".aif", ".aiff", ".au", ".gsm", ".vox", ".raw", ".snd".
bool hasBuiltinReader(std::string_view extension);

// Opens `path` with the built-in reader of its extension; ".vox" reads the "VoxAudio"
// settings and ".raw"/".snd" the "RawAudio" settings. Any other extension gives an error
// stream with StreamError::CodecMissing. Never null.
StreamRef openBuiltinRecording(const std::string& path);

// The message the user sees when the built-in reader of `path`'s extension gave an error
// stream with `code`.
std::string builtinOpenMessage(const std::string& path, StreamError code);
// "Cannot open the file "PATH". Check it exists and you have read access."
std::string checkExistsMessage(const std::string& path);

}  // namespace aircaster
