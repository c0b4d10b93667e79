#pragma once
// Dictation files (".dct"): a header of the dictating program (version, size, flags, text
// fields, notes, attachments) followed by a complete RIFF WAVE file, which the loader copies
// byte for byte into the temporary WAV.
#include <string>
#include <string_view>

#include "core/progress_pump.h"

namespace aircaster {

// The header's version may be at most this.
constexpr uint16_t kMaxDctVersion = 3;
// Audio is copied in pieces of this many bytes, with a pump before each.
constexpr size_t kDctCopyBytes = 32768;

// Copies the audio of dictation file `path` into `wavPath` (created or emptied; a link there
// is refused): Done, Cancelled or Failed (with a message in the window's box for every
// corrupt field; silently when the file cannot be opened or the WAV cannot be written).
TaskResult loadDct(const std::string& path, const std::string& wavPath, ProgressPump& window);

}  // namespace aircaster
