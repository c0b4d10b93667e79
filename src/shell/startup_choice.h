#pragma once
// The five start-up choices of the General settings page: whether the service starts with the
// system, and whether every user's or this user's log-on starts the desktop window (the
// "AircasterRun" autostart entries, machine-wide and per-user).
#include <array>
#include <string>
#include <string_view>

namespace aircaster {

constexpr std::string_view kRunEntryName = "AircasterRun";
constexpr std::string_view kLogonArgument = "-logon";

constexpr std::array<std::string_view, 5> kStartupChoiceTexts = {
    "Run when any user logs on",
    "Run when this user logs on only",
    "Run as Service (before logon). Show all users.",
    "Run as Service (before logon). Show this user only.",
    "Run as Service. Do not show to users.",
};

struct StartupChoice {
    bool checked = false;  // the box "Run when computer starts"
    int index = 0;
};

// S: the service starts with the system; M: every user's log-on starts the window; U: this
// user's log-on does.
struct StartupFlags {
    bool service = false;
    bool machineRun = false;
    bool userRun = false;
};

StartupFlags flagsOfChoice(StartupChoice choice);
StartupChoice choiceOfFlags(StartupFlags flags);

// Machine-wide (ROOT/etc/xdg/autostart) and the user's (~/.config/autostart).
std::string machineAutostartFolder();
std::string userAutostartFolder();

StartupChoice readStartupChoice();
// Applies a choice for `programPath`: the service's start type when it changes (the
// administrator message when that is refused), then both autostart entries (the same message,
// once, when the machine-wide entry cannot be changed). True.
bool applyStartupChoice(StartupChoice choice, const std::string& programPath);

}  // namespace aircaster
