#include "net/install_on_demand.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/components.h"
#include "core/folders.h"
#include "core/settings.h"
#include "net/http_client.h"
#include "net/signed_installer.h"
#include "net/trust_settings.h"
#include "platform/fd_io.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/regular_file.h"
#include "platform/this_process.h"
#include "platform/unique_fd.h"

namespace aircaster {

namespace {

// An installer is a small program and the component it carries.
constexpr int64_t kInstallerMaxBytes = 512L * 1024 * 1024;
constexpr int kWaitStepMs = 300;

void tell(const std::string& text) {
    std::fprintf(stderr, "aircaster: %s\n", text.c_str());
}

// The folder belongs to this user alone, so nobody else can put a file under the download name.
bool isPrivateFolder(const std::string& folder) {
    const std::optional<FileFacts> facts = entryFacts(folder);
    return facts && facts->isFolder() && facts->owner == effectiveUserId() &&
           (facts->mode & 077) == 0;
}

// Reads the downloaded file through a descriptor that refuses a link, and removes its name.
std::optional<std::vector<uint8_t>> takeDownloadedFile(const std::string& path) {
    std::optional<OpenRegularFile> file = openRegularFile(path);
    removeFile(path);
    if (!file || file->facts.owner != effectiveUserId() || file->facts.size > kInstallerMaxBytes)
        return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<size_t>(file->facts.size));
    if (readExact(file->fd.get(), bytes) != FdResult::Done) return std::nullopt;
    return bytes;
}

// This process's environment with LQUIET=1, for the installer. Made here rather than by changing
// the process's own variables, which other threads may be reading.
std::vector<std::string> quietEnvironment() {
    std::vector<std::string> env;
    for (std::string& e : processEnvironment()) {
        if (e.compare(0, 7, "LQUIET=") != 0) env.push_back(std::move(e));
    }
    env.emplace_back("LQUIET=1");
    return env;
}

// Starts the program in `program` (a sealed copy) in a process group of its own, with standard
// input from /dev/null and LQUIET=1: 0, or the error number of what failed.
int startInstaller(int program, const std::string& name, Process& installer) {
    SpawnOptions options;
    options.args = {name};
    options.programFd = program;
    options.env = quietEnvironment();
    options.output = kInheritStream;
    options.errors = kInheritStream;
    options.newProcessGroup = true;
    return spawnProcess(std::move(options), &installer);
}

// Waits for the installer to end, handling the window's input: TaskResult::Done when it ended (or
// was stopped at the limit), TaskResult::Cancelled when the user cancelled. On a cancel or at the
// limit its whole process group is killed.
TaskResult waitForInstaller(Process& installer, ProgressPump& window, int limitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    auto stop = [&installer] {
        installer.killGroup();
        installer.kill();
        installer.wait(-1);
    };
    for (;;) {
        if (installer.wait(0) != ProcessWait::Running) return TaskResult::Done;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            stop();
            tell("the installer did not end within " + std::to_string(limitMs / 1000) +
                 " s and was stopped");
            return TaskResult::Done;
        }
        const int step = static_cast<int>(std::min<long>(kWaitStepMs, left));
        const PumpWait w = window.waitForHandleWithMessages(installer.handle(), step);
        if (w == PumpWait::Cancelled || window.pumpMessages()) {
            stop();
            return TaskResult::Cancelled;
        }
    }
}

// Runs the checked installer with LQUIET set to "1" for it. A LQUIET this process had before
// is "1" afterwards too; one it did not have stays absent.
TaskResult runInstaller(const std::vector<uint8_t>& bytes, const std::string& fileName,
                        ProgressPump& window, int limitMs) {
    UniqueFd program = sealedProgramCopy(fileName, bytes);
    if (!program.valid()) {
        tell("cannot make a sealed copy of " + fileName + ": " + std::strerror(errno));
        return TaskResult::Failed;
    }
    if (const char* before = std::getenv("LQUIET"); before && std::strcmp(before, "1") != 0)
        setenv("LQUIET", "1", 1);
    Process installer;
    if (const int error = startInstaller(program.get(), fileName, installer); error != 0) {
        tell("cannot start " + fileName + ": " + std::strerror(error));
        return TaskResult::Failed;
    }
    return waitForInstaller(installer, window, limitMs);
}

}  // namespace

std::string cannotInstallMessage(std::string_view name) {
    std::string text = "Aircaster cannot install the required install-on-demand component \"";
    text += name;
    text += "\". Please download it from ";
    text += readTrustSettings().componentPage;
    text += " and install it manually.";
    return text;
}

TaskResult ensureComponent(ComponentRequest& request, ProgressPump& window) {
    if (componentPath(request.name, request.path)) return TaskResult::Done;
    if (installComponent(window, request.name) == TaskResult::Cancelled)
        return TaskResult::Cancelled;
    if (componentPath(request.name, request.path)) return TaskResult::Done;
    window.messageBox().showWarning(kErrorTitle, cannotInstallMessage(request.name));
    return TaskResult::Failed;
}

TaskResult installComponent(ProgressPump& window, std::string_view name, int installerLimitMs) {
    window.setLine(0, "Download install-on-demand");
    window.setLine(1, name);
    const TrustSettings trust = readTrustSettings();
    // Without a publisher to check against nothing would be safe to run, so nothing is fetched.
    if (trust.publisher.empty() || !fromBase64(trust.publisherKey, kPublicKeyBytes))
        return TaskResult::Failed;
    if (!isComponentName(name)) return TaskResult::Failed;
    const std::string folder = temporaryFolder();
    if (!isPrivateFolder(folder)) {
        tell("the temporary folder " + folder + " is not private; no installer is downloaded");
        return TaskResult::Failed;
    }
    const std::string fileName = std::string(name) + ".exe";
    const std::string local = joinPath(folder, fileName);
    const TlsTrust tls{trust.tlsCaFile};

    TaskResult result = TaskResult::Failed;
    std::string url;
    for (const std::string* server : {&trust.componentMirror, &trust.componentHost}) {
        if (server->empty()) continue;
        url = componentUrl(*server, fileName);
        result = downloadToFile(window, url, local, tls);
        // A cancel is not retried elsewhere.
        if (result != TaskResult::Failed) break;
    }
    if (result != TaskResult::Done) {
        removeFile(local);
        return result;
    }
    const auto bytes = takeDownloadedFile(local);
    if (!bytes) {
        tell("cannot read the downloaded installer " + local);
        return TaskResult::Failed;
    }
    const InstallerCheck check = checkInstaller(*bytes, trust.publisher, trust.publisherKey, name);
    if (check != InstallerCheck::Valid) {
        tell("the installer from " + url +
             " is refused and was not started: " + std::string(installerCheckText(check)));
        return TaskResult::Failed;
    }
    window.setLine(0, "Running install-on-demand");
    const TaskResult ran = runInstaller(*bytes, fileName, window, installerLimitMs);
    return ran == TaskResult::Cancelled ? TaskResult::Cancelled : result;
}

}  // namespace aircaster
