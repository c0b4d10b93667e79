/*
 * Looks programs up on the PATH and launches the first usable choice detached; the fallback needs
 * both the terminal and alsamixer to be found.
 */
#include "ui/recording_mixer.h"

#include <string>

#include "core/child_process.h"

namespace aircaster {

bool openRecordingMixer() {
    std::string mixer = findOnPath("pavucontrol");
    if (!mixer.empty()) return runDetached({mixer, "--tab=4"});
    std::string terminal = findOnPath("x-terminal-emulator");
    std::string alsamixer = findOnPath("alsamixer");
    if (terminal.empty() || alsamixer.empty()) return false;
    return runDetached({terminal, "-e", alsamixer, "-V", "capture"});
}

}  // namespace aircaster
