#pragma once
// What the settings pages reach beyond the settings store: the start-up choices, the sound
// input devices, the recording mixer, the help pages and the Add Files dialog. The defaults
// are the system's own; tests put their own in.
#include <functional>
#include <string>

#include "shell/startup_choice.h"

namespace aircaster {

class FileChooser;

struct SettingsServices {
    std::function<StartupChoice()> readStartup;
    // Applies the start-up choice for the running program.
    std::function<void(StartupChoice)> applyStartup;
    // The name of sound-input device k (0 the default input) and how many devices there are
    // besides the default.
    std::function<std::string(int)> deviceName;
    std::function<int()> deviceCount;
    // "Open Volume Control".
    std::function<void()> openMixer;
    // A help page by name ("general", "source").
    std::function<void(const std::string&)> openHelp;
    // The Add Files dialog; null: the Qt file dialog.
    FileChooser* fileChooser = nullptr;
};

// The system's own services.
SettingsServices systemSettingsServices();

}  // namespace aircaster
