#include "install/run_installer.h"

#include <cstdio>
#include <cstdlib>

#include "core/folders.h"
#include "core/install_layout.h"
#include "install/installing_user.h"
#include "install/package_format.h"
#include "install/register_installation.h"
#include "platform/fd_io.h"
#include "platform/file_system.h"
#include "platform/safe_file.h"
#include "platform/shared_library.h"
#include "shell/desktop_role.h"
#include "shell/user_message.h"

namespace aircaster {

namespace {

// The installing page without a window: its lines and messages on standard error.
class ConsoleInstallView : public InstallView {
public:
    void setLine(int, std::string_view text) override {
        std::fprintf(stderr, "aircaster: %.*s\n", static_cast<int>(text.size()), text.data());
    }
    void setProgress(int) override {}
    bool pumpUntilCancelled() override { return false; }
    void showError(std::string_view text) override {
        showUserMessage(MessageIcon::Error, kInstallErrorTitle, text);
    }
};

// Checks the whole package and writes its desktop module into a fresh file of the private
// temporary folder, for the wizard: the module is loaded only from a package that adds up.
class ModuleReceiver : public PackageReceiver {
public:
    bool beginFile(size_t index) override {
        if (index != kDesktopModuleFile) return true;
        auto temp = createTempFileIn(temporaryFolder(), "aircaster-setup-", 0700);
        if (!temp) return false;
        fd_ = std::move(temp->fd);
        path_ = std::move(temp->path);
        writing_ = true;
        return true;
    }
    bool write(std::span<const uint8_t> bytes) override {
        return !writing_ || writeAll(fd_.get(), bytes) == FdResult::Done;
    }
    bool endFile(size_t) override {
        writing_ = false;
        return true;
    }
    bool progress(uint64_t, uint64_t) override { return true; }

    const std::string& path() const { return path_; }
    bool stillOurs() const { return fd_.valid() && stillLinkedAt(fd_.get(), path_); }
    void remove() {
        if (stillOurs()) removeFile(path_);
    }

private:
    UniqueFd fd_;
    std::string path_;
    bool writing_ = false;
};

// Starts the installed program for the installing user when there is a display; a start
// that fails is told, but the installation stands.
void startInstalled(const std::string& folder) {
    std::string why;
    if (!startAfterInstall(folder, installingUser(), &why)) {
        std::fprintf(stderr, "aircaster: %s\n", why.c_str());
    }
}

int fail(const std::string& why) {
    std::fprintf(stderr, "aircaster: %s\n", why.c_str());
    return 1;
}

}  // namespace

InstallResult installAndRegister(const std::string& packagePath, const std::string& folder,
                                 InstallView& view) {
    const InstallResult copied = installFiles(packagePath, folder, view);
    if (copied != InstallResult::Installed) return copied;
    // A step of the registration that fails is told, but the installation counts as made.
    std::string why;
    if (!registerInstallation(folder, installingUser(), &why)) {
        std::fprintf(stderr, "aircaster: not every part of the installation was registered:\n%s\n",
                     why.c_str());
    }
    return InstallResult::Installed;
}

int runInstaller(std::span<const std::string>) {
    // The package is the running program file, wherever argument 0 points.
    const std::string package = runningProgramPath();
    const std::string folder = installationFolder();
    const bool quiet = std::getenv(kQuietVariable) != nullptr;
    if (!hasDisplay() && !quiet) {
        return fail(
            "no display to show the installer on (DISPLAY and WAYLAND_DISPLAY are not set); "
            "LQUIET=1 installs without questions");
    }
    // The installing user's running window is asked to end and the service is stopped before
    // any file is touched.
    closeRunningInstanceOf(installingUser());
    if (!hasDisplay()) {
        ConsoleInstallView view;
        if (installAndRegister(package, folder, view) != InstallResult::Installed) return 1;
        startInstalled(folder);
        return 0;
    }
    // The wizard needs the window system, which only the desktop module holds.
    const auto trailer = readPackageTrailer(package);
    ModuleReceiver module;
    if (!trailer || extractPackage(package, *trailer, module) != ExtractResult::Done ||
        module.path().empty()) {
        module.remove();
        showUserMessage(MessageIcon::Error, kInstallErrorTitle, kCorruptPackageText);
        return 1;
    }
    // The private temporary folder is this user's alone; the file is still the one written.
    if (!module.stillOurs()) return fail("the installer's window cannot be loaded");
    SharedLibrary library(module.path());
    module.remove();
    const auto entry = library.entry<InstallerModuleEntry>(kInstallerModuleEntry);
    if (!entry) {
        return fail("the installer's window cannot be loaded: " + library.loadError());
    }
    // The window system's threads and handlers may outlive the call.
    library.keepLoaded();
    InstallerStart start;
    start.packagePath = package.c_str();
    start.folder = folder.c_str();
    start.quiet = quiet;
    const int code = entry(&start);
    if (code != 0) return code;
    if (!start.installed) return 1;
    // The installed program's first start comes once the wizard has closed.
    startInstalled(folder);
    return 0;
}

}  // namespace aircaster
