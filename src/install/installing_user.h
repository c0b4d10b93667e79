#pragma once
// The user who ran the installer or the uninstaller through sudo or pkexec: the one whose
// desktop gets the shortcut, whose running window is asked to close, and for whom the
// installed program is started. Work in that user's folders is done as that user.
#include <optional>
#include <string>
#include <vector>

#include "platform/system_account.h"

namespace aircaster {

struct InstallingUser {
    std::string name;
    SystemAccount account;   // uid, gid, home, groups
    std::string display;     // DISPLAY of the installer's environment, or empty
    std::string wayland;     // WAYLAND_DISPLAY, or empty
    std::string xauthority;  // XAUTHORITY, or empty
};

// The user SUDO_USER names, else the one of PKEXEC_UID, with the display variables of this
// process's environment; none when neither names a known user.
std::optional<InstallingUser> installingUser();

// Whether the installer's environment names a display the user's program can open.
bool hasUserDisplay(const InstallingUser& user);

// The user's desktop folder: XDG_DESKTOP_DIR of the user's ~/.config/user-dirs.dirs when it
// names a folder in the home, else ~/Desktop. Read with the rights of whoever calls it, so it
// is called as the user.
std::string desktopFolderOf(const std::string& home);

// The user's runtime folder (/run/user/UID) when it exists, else empty.
std::string userRuntimeFolder(const InstallingUser& user);

// The environment a program started for the user gets: HOME, USER, LOGNAME, PATH, the display
// variables, XDG_RUNTIME_DIR when the user has one, and $AIRCASTER_ROOT when it is set.
std::vector<std::string> userEnvironment(const InstallingUser& user);

// Before the installer or uninstaller touches a file: asks the user's running desktop window to
// exit over that user's instance socket (at most 6 times, 1000 ms apart, while it is found),
// then stops the service and waits for it. Without a user, only the service is stopped.
void closeRunningInstanceOf(const std::optional<InstallingUser>& user);

}  // namespace aircaster
