#pragma once
// The example recording placed on the first run, so that a new installation has something
// to serve: "Aircaster Recording Example.mp3" in both copies' folders, from the program's
// resources.
#include <string_view>

namespace aircaster {

inline constexpr std::string_view kExampleRecordingName = "Aircaster Recording Example.mp3";

// When "Installed" of "Settings" is false: writes it as true, then writes the example's
// "High" and "Low" copies. True when it did (the first run).
bool placeExampleRecording();

}  // namespace aircaster
