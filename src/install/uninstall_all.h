#pragma once
// The uninstaller: the installed "uninst" copies itself into the private temporary folder and
// runs the copy with "-u", which asks, closes what runs, and removes the installation.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "install/installing_user.h"

namespace aircaster {

constexpr std::string_view kUninstallArgument = "-u";
constexpr std::string_view kUninstallTitle = "Uninstall Aircaster";
constexpr std::string_view kUninstallQuestion =
    "Are you sure you want to remove this program from this computer?";

// The desktop module's question box, which the uninstaller shows when there is a display: 1 for
// Yes.
using UninstallQuestionEntry = int (*)(const char* title, const char* text);
constexpr const char* kUninstallQuestionEntry = "aircasterAskUninstall";

// Removes the installation in `folder`, in this order: the service (when that is refused,
// nothing else is removed: false); the start at log-on, machine-wide and the user's; the
// uninstall entry; the menu entry and the user's desktop shortcut; in the installation folder,
// the files the installation made, then every subfolder whose name holds no '.' and every
// other entry whose name does not begin with '.', then the folder when it is empty, and the
// maker's folder when that is empty; the machine's settings hive and the user's. Nothing is
// followed through a link: a link found is removed as a link. Kept: the MP3 encoder component
// and its registration, trust.conf, the shared data folder, the logs, the service's account.
// Work in the user's folders is done as that user.
bool uninstallAll(const std::string& folder, const std::optional<InstallingUser>& user);

// The uninstaller role, for the program's arguments.
int runUninstaller(std::span<const std::string> args);

}  // namespace aircaster
