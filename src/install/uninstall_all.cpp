#include "install/uninstall_all.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/folders.h"
#include "core/install_layout.h"
#include "core/settings.h"
#include "install/package_format.h"
#include "install/register_installation.h"
#include "platform/account_task.h"
#include "platform/autostart_entry.h"
#include "platform/folder_tree.h"
#include "platform/path_trust.h"
#include "platform/program_copy.h"
#include "platform/shared_library.h"
#include "platform/terminal_question.h"
#include "platform/tree_removal.h"
#include "shell/desktop_role.h"
#include "shell/service_control.h"
#include "shell/startup_choice.h"
#include "shell/user_message.h"

namespace aircaster {

namespace {

constexpr unsigned kCopyMode = 0700;

// The names in the installation folder that the registration made beside the package's files.
constexpr std::string_view kRegisteredNames[] = {kUninstallerFileName, kIconFileName};

std::string fileName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool removeFile(const std::string& path) {
    return removeBelow(parentFolder(path), fileName(path));
}

// The user's own files: the start at log-on, the desktop shortcut, the settings hive; removed
// in a process of that user's.
void removeUserEntries(const InstallingUser& user) {
    runAsAccount(user.account, [&user] {
        setenv("HOME", user.account.home.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        bool ok = removeAutostartEntry(userAutostartFolder(), kRunEntryName);
        ok = removeBelow(desktopFolderOf(user.account.home), kMenuEntryFileName) && ok;
        const std::string hive = userHivePath();
        ok = removeFile(hive) && ok;
        ok = removeFile(hive + ".lock") && ok;
        return ok;
    });
}

// The installation's own files first, then, within the installation folder, every subfolder
// without a '.' in its name (so "help.old" stays), then every other entry whose name does not
// begin with '.'.
bool removeInstallationFolder(const std::string& folder) {
    bool ok = true;
    for (const PackageFile& file : kPackageFiles) {
        if (file.target == PackageTarget::InstallationFolder) {
            ok = removeBelow(folder, file.name) && ok;
        }
    }
    for (std::string_view name : kRegisteredNames) ok = removeBelow(folder, name) && ok;
    ok = removeEntriesIn(folder,
                         [](std::string_view name, bool isFolder) {
                             return isFolder && !name.starts_with('.') &&
                                    name.find('.') == std::string_view::npos;
                         }) &&
         ok;
    ok = removeEntriesIn(folder,
                         [](std::string_view name, bool isFolder) {
                             return !isFolder && !name.starts_with('.');
                         }) &&
         ok;
    removeEmptyFolder(folder);
    removeEmptyFolder(makerFolder());
    return ok;
}

// The question in the desktop module's box, when there is a display and the installation's
// module passes the trust check (root loads nothing that another user could have changed).
std::optional<bool> askInAWindow() {
    if (!hasDisplay()) return std::nullopt;
    const std::string module = installPlacesFor(installationFolder()).desktopModule;
    std::string reason;
    if (!isTrustedPath(module, &reason)) return std::nullopt;
    SharedLibrary library(module);
    const auto entry = library.entry<UninstallQuestionEntry>(kUninstallQuestionEntry);
    if (!entry) return std::nullopt;
    // The window system's threads and handlers may outlive the call.
    library.keepLoaded();
    const std::string title(kUninstallTitle);
    const std::string text(kUninstallQuestion);
    return entry(title.c_str(), text.c_str()) == 1;
}

bool askToRemove() {
    if (std::getenv("LQUIET")) return true;
    if (auto answer = askInAWindow()) return *answer;
    if (auto answer = askOnTerminal(kUninstallTitle, kUninstallQuestion)) return *answer;
    std::fprintf(stderr,
                 "aircaster: %.*s: no terminal to ask on; run it from a terminal, or with "
                 "LQUIET=1 to remove it without a question\n",
                 static_cast<int>(kUninstallTitle.size()), kUninstallTitle.data());
    return false;
}

}  // namespace

bool uninstallAll(const std::string& folder, const std::optional<InstallingUser>& user) {
    if (!removeService()) return false;
    bool ok = removeAutostartEntry(machineAutostartFolder(), kRunEntryName);
    ok = removeFile(uninstallEntryPath()) && ok;
    ok = removeFile(menuEntryPath()) && ok;
    if (user) removeUserEntries(*user);
    ok = removeInstallationFolder(folder) && ok;
    // The machine's settings; its folder is shared with the service's group, and a link put
    // there is removed as a link.
    const std::string hive = machineHivePath();
    ok = removeFile(hive) && ok;
    ok = removeFile(hive + ".lock") && ok;
    return ok;
}

int runUninstaller(std::span<const std::string> args) {
    std::string reason;
    if (!mayOwnTrustedFiles(effectiveUser(), &reason)) {
        showAdministratorMessage();
        return 1;
    }
    if (args.size() <= 1) {
        // The work is done by a copy in the private temporary folder, so that the installed
        // uninstaller is not the running program when its folder goes.
        const std::string program = runningProgramPath();
        const std::string copy = joinPath(temporaryFolder(), kUninstallerFileName);
        if (copyFileWithTail(program, copy, {}, kCopyMode) == 0) {
            runInPlace(copy, {copy, std::string(kUninstallArgument)});
        }
    }
    if (!askToRemove()) return 1;
    const auto user = installingUser();
    closeRunningInstanceOf(user);
    if (!uninstallAll(installationFolder(), user)) {
        std::fprintf(stderr, "aircaster: Aircaster was not removed completely\n");
        return 1;
    }
    std::fprintf(stderr, "aircaster: Aircaster has been removed from this computer\n");
    return 0;
}

}  // namespace aircaster
