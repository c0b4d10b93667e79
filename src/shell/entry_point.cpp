#include "shell/entry_point.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

#include "core/folders.h"
#include "core/path_names.h"
#include "core/program_version.h"
#include "core/setting_names.h"
#include "core/settings.h"
#include "platform/control_signals.h"
#include "platform/fd_io.h"
#include "platform/file_system.h"
#include "platform/this_process.h"
#include "shell/desktop_role.h"
#include "shell/instance_window.h"
#include "shell/process_mode.h"
#include "shell/service_control.h"
#include "shell/service_role.h"
#include "shell/startup_lock.h"
#include "shell/user_message.h"

namespace aircaster {

namespace {

constexpr std::string_view kServiceFlag = "-service";
constexpr std::string_view kLogonFlag = "-logon";
constexpr std::string_view kPackageWord = "setup";
constexpr std::string_view kHelpFlag = "--help";
constexpr std::string_view kVersionFlag = "--version";

std::atomic<InstallRoleRunner> gInstaller{nullptr};
std::atomic<InstallRoleRunner> gUninstaller{nullptr};

}  // namespace

void setInstallerRunner(InstallRoleRunner runner) {
    gInstaller.store(runner);
}

void setUninstallerRunner(InstallRoleRunner runner) {
    gUninstaller.store(runner);
}

StartDecision decideStart(std::span<const std::string> args, uint32_t magic, bool serviceEnabled) {
    StartDecision d;
    // Exact and case-sensitive: "-Service" or " -service" are ordinary starts.
    if (args.size() >= 2 && args[1] == kServiceFlag) {
        d.role = Role::Service;
        return d;
    }
    // Before the file's role and the display: whatever the file is, these only print.
    if (args.size() >= 2 && (args[1] == kHelpFlag || args[1] == kVersionFlag)) {
        d.role = args[1] == kHelpFlag ? Role::Help : Role::Version;
        return d;
    }
    if (magic == kInstallerMagic) {
        d.role = Role::Installer;
    } else if (magic == kUninstallerMagic) {
        d.role = Role::Uninstaller;
    } else if (!args.empty() && fileNameOf(args[0]).find(kPackageWord) != std::string::npos) {
        d.role = Role::CorruptPackage;
    } else {
        d.role = Role::Desktop;
        d.waitForService = args.size() == 2 && args[1] == kLogonFlag && serviceEnabled;
        d.hidden = args.size() >= 2 && args[1] == kLogonFlag;
    }
    return d;
}

uint32_t readRoleMarker(const std::string& path) {
    const UniqueFd fd = openForReading(path);
    if (!fd.valid()) return 0;
    std::array<uint8_t, 4> b{};
    const std::optional<FileFacts> facts = openFileFacts(fd.get());
    if (!facts || facts->size < 4) return 0;
    if (readAt(fd.get(), static_cast<uint64_t>(facts->size - 4), b) != FdResult::Done) return 0;
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
           (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

int runEntryPoint(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    if (args.size() >= 2 && args[1] == kServiceFlag) {
        holdStartupLock();
        setServiceMode(true);
        return runServiceRole();
    }
    // The running program file itself, wherever argument 0 points.
    std::string program = runningProgramPath();
    if (!program.empty() && !changeCurrentFolder(parentFolder(program))) {
        // The current folder stays; nothing below depends on it.
    }
    StartDecision d =
        decideStart(args, readRoleMarker(program), readBool(setting::kServiceEnabled));
    // Only the service and the desktop take the control signals; the other starts end by them
    // as any program does.
    if (d.role != Role::Service && d.role != Role::Desktop) unblockControlSignals();
    switch (d.role) {
        case Role::Service:
            return runServiceRole();
        case Role::Installer:
        case Role::Uninstaller: {
            InstallRoleRunner runner =
                (d.role == Role::Installer ? gInstaller : gUninstaller).load();
            if (!runner) {
                std::fprintf(stderr, "aircaster: this file is an %s; that role is not built\n",
                             d.role == Role::Installer ? "install package" : "uninstaller");
                return 2;
            }
            // Neither takes the start-up lock. Each asks the running desktop window of the user
            // who started it through sudo or pkexec to end, and stops the service, before it
            // touches a file.
            return runner(args);
        }
        case Role::CorruptPackage:
            showUserMessage(MessageIcon::Warning, kCorruptPackageTitle, kCorruptPackageText);
            return 0;
        case Role::Help:
            std::fwrite(kUsageText.data(), 1, kUsageText.size(), stdout);
            return 0;
        case Role::Version:
            std::printf("%.*s\n", static_cast<int>(kProgramVersionText.size()),
                        kProgramVersionText.data());
            return 0;
        case Role::Desktop:
            break;
    }
    // A service that the system starts at boot creates its socket before this start at
    // log-on looks for it.
    if (d.waitForService) std::this_thread::sleep_for(std::chrono::milliseconds(kLogonWaitMs));
    holdStartupLock();
    if (auto window = findInstanceWindow()) {
        window->postShowRequest(argc - 1);
        return 0;  // this process ends; the lock goes with it
    }
    return runDesktop(d);
}

}  // namespace aircaster
