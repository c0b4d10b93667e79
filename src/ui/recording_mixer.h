#pragma once
// The system's recording mixer, for the settings pages' "Open Volume Control" button.

namespace aircaster {

// Starts the desktop's recording mixer without waiting for it: pavucontrol when it is on the
// PATH, else alsamixer in a terminal. False when neither can be found or started.
bool openRecordingMixer();

}  // namespace aircaster
