#pragma once
// Parts of the Real Audio decoder that tests drive with a library of their choosing.
#include <string>

#include "core/progress_pump.h"
#include "platform/shared_library.h"

namespace aircaster {

// Where the Real Audio core library is looked for: the folder in the default value of the
// classes-root key "Software\RealNetworks\Preferences\DT_Common" (registered with the
// components under "Software\Classes", core/components.h), followed by the library's name.
// When the key is missing, the library in the lib folder beside the program's folder if it is
// there, else the bare name for the loader to search for.
std::string realAudioLibraryPath();

// The decoding of decodeRealAudio after the library has been loaded.
TaskResult decodeRealAudioWith(const SharedLibrary& library, const std::string& path,
                               const std::string& wavPath, ProgressPump& window);

}  // namespace aircaster
