/*
 * Binds the callable services of the settings pages to the system's own functions; fileChooser
 * stays null, which selects the Qt file dialog.
 */
#include "ui/settings_services.h"

#include "live/live_source.h"
#include "platform/sound_input.h"
#include "shell/service_control.h"
#include "ui/open_pages.h"
#include "ui/recording_mixer.h"

namespace aircaster {

SettingsServices systemSettingsServices() {
    SettingsServices s;
    s.readStartup = [] { return readStartupChoice(); };
    // The program's path is looked up when a choice is applied, not when the services are built.
    s.applyStartup = [](StartupChoice choice) { applyStartupChoice(choice, runningProgramPath()); };
    s.deviceName = [](int device) { return aircaster::deviceName(device); };
    s.deviceCount = [] { return static_cast<int>(listCaptureDevices().size()); };
    s.openMixer = [] { openRecordingMixer(); };
    s.openHelp = [](const std::string& name) { openHelpPage(name); };
    return s;
}

}  // namespace aircaster
