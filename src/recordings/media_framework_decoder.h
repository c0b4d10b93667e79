#pragma once
// The decoder of every recording without a decoder of its own (".wma", ".mp2", videos'
// sound tracks and whatever else FFmpeg reads): the best audio stream of the file, decoded
// to 16-bit PCM at its own rate and channel count into a temporary WAV file.
#include <string>

#include "core/progress_pump.h"

namespace aircaster {

// Decodes `path` into `wavPath`: Done, Cancelled (the WAV keeps what was written so
// far), or Failed without a message (no audio stream, nothing decodable, a write failed).
TaskResult decodeWithMediaFramework(const std::string& path, const std::string& wavPath,
                                    ProgressPump& window);

}  // namespace aircaster
