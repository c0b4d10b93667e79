#pragma once
// Recordings decoded by outside libraries loaded when needed: DSS dictation files by the
// decoding library of component "dss32", VoiceIt files by the VoiceIt conversion library,
// Real Audio files by the Real Audio core library. Each writes the temporary WAV `wavPath`
// and returns Done, Cancelled (the WAV keeps what was written) or Failed (with or
// without a message in the window's warning box).
#include <string>

#include "core/progress_pump.h"

namespace aircaster {

TaskResult decodeDss(const std::string& path, const std::string& wavPath, ProgressPump& window);
TaskResult decodeVoiceIt(const std::string& path, const std::string& wavPath, ProgressPump& window);
TaskResult decodeRealAudio(const std::string& path, const std::string& wavPath,
                           ProgressPump& window);

}  // namespace aircaster
