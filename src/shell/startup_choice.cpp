/*
 * Translates between a startup choice (a checked flag and an index) and its three effects: the
 * enabled service, a machine-wide autostart entry and a per-user one. Reading gathers the flags
 * and maps them to a choice; applying maps back, then changes the service first and the two
 * entries after it.
 */
#include "shell/startup_choice.h"

#include "core/folders.h"
#include "core/setting_names.h"
#include "core/settings.h"
#include "platform/autostart_entry.h"
#include "shell/service_control.h"

namespace aircaster {

namespace {

// The columns are service, machineRun, userRun. choiceOfFlags() spells out the same row numbers,
// so reordering the rows means changing it too.
constexpr std::array<StartupFlags, 5> kChoiceFlags = {{
    {false, true, false},
    {false, false, true},
    {true, true, false},
    {true, false, true},
    {true, false, false},
}};

// False when the entry could not be written or removed.
bool applyRunEntry(const std::string& folder, bool present, const std::string& programPath) {
    if (folder.empty()) return true;
    if (present) return writeAutostartEntry(folder, kRunEntryName, programPath, kLogonArgument);
    return removeAutostartEntry(folder, kRunEntryName);
}

}  // namespace

StartupFlags flagsOfChoice(StartupChoice choice) {
    if (!choice.checked || choice.index < 0 ||
        choice.index >= static_cast<int>(kChoiceFlags.size())) {
        return {};
    }
    return kChoiceFlags[static_cast<size_t>(choice.index)];
}

// No row holds both entries, so the machine's wins: flags {false, true, true} give index 0, and
// applying that choice removes the user's entry.
StartupChoice choiceOfFlags(StartupFlags f) {
    StartupChoice c;
    c.checked = f.service || f.machineRun || f.userRun;
    if (f.service) {
        c.index = f.machineRun ? 2 : f.userRun ? 3 : 4;
    } else {
        c.index = f.userRun && !f.machineRun ? 1 : 0;
    }
    return c;
}

std::string machineAutostartFolder() {
    return machineRoot() + "/etc/xdg/autostart";
}

std::string userAutostartFolder() {
    std::string config = userConfigFolder();
    return config.empty() ? std::string() : config + "/autostart";
}

StartupChoice readStartupChoice() {
    StartupFlags f;
    f.machineRun = autostartEntryExists(machineAutostartFolder(), kRunEntryName);
    std::string user = userAutostartFolder();
    f.userRun = !user.empty() && autostartEntryExists(user, kRunEntryName);
    f.service = readBool(setting::kServiceEnabled);
    return choiceOfFlags(f);
}

bool applyStartupChoice(StartupChoice choice, const std::string& programPath) {
    StartupFlags f = flagsOfChoice(choice);
    bool told = false;
    // When the setting already matches, the service manager is not touched and no message can come
    // from this step.
    if (f.service != readBool(setting::kServiceEnabled) &&
        !setServiceEnabled(f.service, programPath)) {
        showAdministratorMessage();
        told = true;
    }
    // The machine-wide entry needs the same rights; without them the choice is not what was
    // asked, and the user is told so rather than left to find out at the next log-on.
    if (!applyRunEntry(machineAutostartFolder(), f.machineRun, programPath) && !told) {
        showAdministratorMessage();
    }
    // Applied even when the steps above failed.
    applyRunEntry(userAutostartFolder(), f.userRun, programPath);
    return true;
}

}  // namespace aircaster
