#include "install/register_installation.h"

#include <array>
#include <cstdint>

#include "core/components.h"
#include "core/folders.h"
#include "net/trust_settings.h"
#include "platform/account_task.h"
#include "platform/autostart_entry.h"
#include "platform/folder_tree.h"
#include "platform/path_trust.h"
#include "platform/program_copy.h"
#include "platform/settings_hive.h"
#include "platform/whole_file.h"
#include "resources/resource.h"
#include "shell/service_control.h"
#include "shell/startup_choice.h"

namespace aircaster {

namespace {

constexpr unsigned kProgramMode = 0755;
constexpr unsigned kDataMode = 0644;
constexpr unsigned kFolderMode = 0755;
// The desktop shortcut is a launcher, which file managers want executable.
constexpr unsigned kShortcutMode = 0755;
constexpr std::array<uint8_t, 4> kProgramMarker = {0, 0, 0, 0};
constexpr std::array<uint8_t, 4> kUninstallerMarker = {0x0F, 0x0F, 0xF0, 0xF0};

void note(std::string* why, const std::string& line) {
    if (!why) return;
    if (!why->empty()) *why += '\n';
    *why += line;
}

std::string errorText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// Makes `folder` and its missing parents, and checks every level up to the machine's root:
// each must be a real folder of root's (or of the owner of $AIRCASTER_ROOT) that nobody else
// may write, or what is written in it could be replaced by someone else.
bool makeOwnFolder(const std::string& folder, std::string* why) {
    makeFolders(folder, kFolderMode);
    const std::string top = machineRoot().empty() ? std::string("/") : machineRoot();
    std::string level = folder;
    for (;;) {
        std::string reason;
        if (!isTrustedEntry(level, &reason)) {
            note(why, reason);
            return false;
        }
        if (level.size() <= top.size() || level == "/") return true;
        level = parentFolder(level);
    }
}

bool writeBytes(const std::string& path, std::span<const uint8_t> bytes, unsigned mode,
                std::string* why) {
    const std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (const int error = replaceFile(path, text, mode); error != 0) {
        note(why, "cannot write " + path + ": " + errorText(error));
        return false;
    }
    return true;
}

// The shortcut on the user's desktop, written in a process of that user's: the desktop
// folder and everything on the way to it are the user's, so root never writes there.
bool writeDesktopShortcut(const InstallingUser& user, const std::string& text, std::string* why) {
    const std::string home = user.account.home;
    const UserId uid = user.account.uid;
    const bool written = runAsAccount(user.account, [&] {
        const std::string folder = desktopFolderOf(home);
        // Only a folder the user owns: written there as its owner.
        if (!isFolderOwnedBy(folder, uid)) return false;
        return replaceFile(joinPath(folder, kMenuEntryFileName), text, kShortcutMode) == 0;
    });
    if (!written) note(why, "no desktop shortcut was written for " + user.name);
    return written;
}

// trust.conf: one that passes the trust check is kept; a missing one is written with the
// defaults, and any other (a link, a file someone else may change) is replaced by rename.
bool writeTrustFile(std::string* why) {
    std::string reason;
    if (!makeTrustedFolder(&reason)) {
        note(why, reason);
        return false;
    }
    bool missing = false;
    if (readTrustedFile(trustFile(), &reason, &missing)) return true;
    if (missing) {
        if (writeDefaultTrustFile(&reason)) return true;
        note(why, reason);
        return false;
    }
    if (const int error = replaceFile(trustFile(), defaultTrustText(), kDataMode); error != 0) {
        note(why, "cannot write " + trustFile() + ": " + errorText(error));
        return false;
    }
    return true;
}

bool writeEncoderComponent(std::string* why) {
    const auto program = findResource(kProgramResourceType, kEncoderProgramId);
    if (program.empty()) {
        note(why, "this program carries no MP3 encoder");
        return false;
    }
    const std::string folder = componentFolder(kEncoderComponent);
    if (!makeOwnFolder(folder, why)) return false;
    const std::string path = joinPath(folder, kEncoderFileName);
    if (!writeBytes(path, program, kProgramMode, why)) return false;
    std::string reason;
    if (registerComponent(kEncoderComponent, path, &reason) != RegisterResult::Written) {
        note(why, reason);
        return false;
    }
    return true;
}

}  // namespace

std::string installationFolder() {
    return joinPath(makerFolder(), "Aircaster");
}

std::string makerFolder() {
    return joinPath(programFilesFolder(), "Quillmere");
}

std::string applicationsFolder() {
    return machineRoot() + "/usr/share/applications";
}

std::string menuEntryPath() {
    return joinPath(applicationsFolder(), kMenuEntryFileName);
}

std::string uninstallEntryPath() {
    return trustedFile(kUninstallEntryFileName);
}

std::string menuEntryText(const std::string& program, const std::string& icon) {
    std::string text = "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Version=1.0\n";
    text += "Name=Aircaster\n";
    text += "GenericName=Streaming Audio Server\n";
    text += "Comment=Stream live sound and recordings to listeners on the web\n";
    text += "Exec=" + desktopExecWord(program) + "\n";
    text += "Icon=" + icon + "\n";
    text += "Terminal=false\n";
    text += "Categories=AudioVideo;Audio;\n";
    return text;
}

std::string uninstallEntryText(const std::string& uninstaller) {
    std::string text =
        SettingsHive::writeToText("", kUninstallKey, "DisplayName", kUninstallDisplayName);
    return SettingsHive::writeToText(text, kUninstallKey, "UninstallString", uninstaller);
}

bool registerInstallation(const std::string& folder, const std::optional<InstallingUser>& user,
                          std::string* why) {
    bool ok = true;
    const std::string program = joinPath(folder, kProgramFileName);
    const std::string uninstaller = joinPath(folder, kUninstallerFileName);
    const std::string icon = joinPath(folder, kIconFileName);
    std::string reason;
    if (!isTrustedEntry(folder, &reason)) {
        note(why, reason);
        return false;
    }

    // The uninstaller is the program as it was copied, marked as the uninstaller; the program
    // itself ends in four zero bytes, the mark of an installed program.
    if (const int error = copyFileWithTail(program, uninstaller, kUninstallerMarker, kProgramMode);
        error != 0) {
        note(why, "cannot write " + uninstaller + ": " + errorText(error));
        ok = false;
    }
    if (const int error = appendToFile(program, kProgramMarker); error != 0) {
        note(why, "cannot mark " + program + ": " + errorText(error));
        ok = false;
    }

    const auto iconBytes = findResource(kPngResourceType, kIcon32Id);
    ok = writeBytes(icon, iconBytes, kDataMode, why) && ok;

    const std::string entry = menuEntryText(program, icon);
    if (makeOwnFolder(applicationsFolder(), why)) {
        ok = writeBytes(menuEntryPath(),
                        {reinterpret_cast<const uint8_t*>(entry.data()), entry.size()}, kDataMode,
                        why) &&
             ok;
    } else {
        ok = false;
    }
    if (user) ok = writeDesktopShortcut(*user, entry, why) && ok;

    if (makeTrustedFolder(&reason)) {
        const std::string text = uninstallEntryText(uninstaller);
        if (const int error = replaceFile(uninstallEntryPath(), text, kDataMode); error != 0) {
            note(why, "cannot write " + uninstallEntryPath() + ": " + errorText(error));
            ok = false;
        }
    } else {
        note(why, reason);
        ok = false;
    }

    if (!makeOwnFolder(machineAutostartFolder(), why) ||
        !writeAutostartEntry(machineAutostartFolder(), kRunEntryName, program, kLogonArgument)) {
        note(why, "cannot write the start at log-on in " + machineAutostartFolder());
        ok = false;
    }
    if (!installService(program)) {
        note(why, "the service could not be installed");
        ok = false;
    }
    ok = writeEncoderComponent(why) && ok;
    ok = writeTrustFile(why) && ok;
    return ok;
}

bool startAfterInstall(const std::string& folder, const std::optional<InstallingUser>& user,
                       std::string* why) {
    if (!user || !hasUserDisplay(*user)) return true;
    if (startInstalledProgram(folder, *user)) return true;
    note(why, "the installed program could not be started for " + user->name);
    return false;
}

bool startInstalledProgram(const std::string& folder, const InstallingUser& user) {
    const std::string program = joinPath(folder, kProgramFileName);
    return startAsAccount(user.account, program, {program, std::string(kInstallArgument)},
                          userEnvironment(user), user.account.home);
}

}  // namespace aircaster
