#pragma once
// What an installation leaves on the machine besides its files, and the installation's
// places: the uninstaller copy, the markers at the programs' ends, the menu and desktop
// entries, the uninstall entry, the start at log-on, the service, the MP3 encoder component
// and the downloads' trust settings.
#include <optional>
#include <string>
#include <string_view>

#include "core/encoder_contract.h"
#include "install/installing_user.h"

namespace aircaster {

// The installation folder and its programs' names.
constexpr std::string_view kProgramFileName = "aircaster";
constexpr std::string_view kUninstallerFileName = "uninst";
// The program's icon, written beside it for the menu entries.
constexpr std::string_view kIconFileName = "aircaster.png";
// The menu entry (in the machine's applications folder) and the desktop shortcut.
constexpr std::string_view kMenuEntryFileName = "aircaster.desktop";
// The uninstall entry: a hive file of the trusted folder, which only root may write.
constexpr std::string_view kUninstallEntryFileName = "uninstall.reg";
constexpr std::string_view kUninstallKey = "Uninstall\\Aircaster";
constexpr std::string_view kUninstallDisplayName = "Aircaster Uninstall";
// The MP3 encoder component's program file (the component is kEncoderComponent).
constexpr std::string_view kEncoderFileName = "mp3enc";
// The argument of the program's first start after an installation.
constexpr std::string_view kInstallArgument = "-install";

// Program files/Quillmere/Aircaster (/opt/Quillmere/Aircaster, under $AIRCASTER_ROOT when set).
std::string installationFolder();
// Program files/Quillmere, removed by the uninstaller when nothing else is left in it.
std::string makerFolder();
// The machine's applications folder (/usr/share/applications) and the menu entry in it.
std::string applicationsFolder();
std::string menuEntryPath();
// The uninstall entry in the trusted folder.
std::string uninstallEntryPath();

// The text of the menu entry and the desktop shortcut, which start `program` with `icon`.
std::string menuEntryText(const std::string& program, const std::string& icon);
// The text of the uninstall entry that names `uninstaller`.
std::string uninstallEntryText(const std::string& uninstaller);

// Everything an installation leaves after its files, for the installation in `folder`, in
// this order: "uninst" as a copy of "aircaster" with 0xF0F00F0F at its end; four zero bytes
// at the end of "aircaster"; the icon; the menu entry; the desktop shortcut in the installing
// user's desktop folder (written as that user); the uninstall entry; the machine-wide start at
// log-on; the service; the MP3 encoder from the program's resources, registered once it is
// whole; trust.conf with its defaults (one that passes the trust check is kept, any other is
// replaced). A step that fails does not stop the others: false with one line a failed step
// in `why`.
bool registerInstallation(const std::string& folder, const std::optional<InstallingUser>& user,
                          std::string* why);

// Once the installer's window has closed: when a user is known and the environment names a
// display, the installed program is started for that user with "-install" (its first start,
// which does the first-run steps). True when nothing needed starting; false with a line in
// `why` when the start failed.
bool startAfterInstall(const std::string& folder, const std::optional<InstallingUser>& user,
                       std::string* why);
// Starts "aircaster" of `folder` with "-install" as `user`, in the user's home and with the
// user's environment; false when it could not be started.
bool startInstalledProgram(const std::string& folder, const InstallingUser& user);

}  // namespace aircaster
