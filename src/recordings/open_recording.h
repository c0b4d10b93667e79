#pragma once
// The format dispatcher: turns any supported recording into an audio stream, choosing the
// decoder by the file's extension, and words the message the user sees when it cannot.
#include <string>
#include <string_view>

#include "audio/audio_stream.h"
#include "core/progress_pump.h"

namespace aircaster {

// Opens `path` into `stream`: Done, Cancelled or Failed (a message has normally been
// shown in the window's box). On Done the stream may still carry an error code: a decoder's
// temporary WAV that cannot be read fails the import of the file without a message.
// Decoders show their progress in `window`. When the file was decoded into a temporary WAV,
// `temporaryWav` (if given) receives its path, so that a second reader can open it while the
// first holds it.
TaskResult openRecording(const std::string& path, StreamRef& stream, ProgressPump& window,
                         std::string* temporaryWav = nullptr);

// The message for a file that the media framework could not decode.
std::string mediaFrameworkMessage(const std::string& path);

}  // namespace aircaster
