// service and startup: the service's installation, start type, start and stop, and the
// start-up choices, through the same operations the General settings page uses.
#include "aircasterctl/service_commands.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/folders.h"
#include "net/trust_settings.h"
#include "platform/file_system.h"
#include "platform/path_trust.h"
#include "platform/service_manager.h"
#include "platform/service_supervisor.h"
#include "platform/system_account.h"
#include "platform/this_process.h"
#include "shell/service_control.h"
#include "shell/startup_choice.h"

namespace aircaster::ctl {

namespace {

constexpr const char* kServiceUsage =
    "usage: aircasterctl service install [PROGRAM] | enable | disable | remove | start | stop | "
    "status\n";
constexpr const char* kStartupUsage = "usage: aircasterctl startup [0-4 | off]\n";

// The aircaster program beside this tool.
std::string defaultProgram() {
    // Cuts the tool's own path at its last slash: /opt/x/aircasterctl gives /opt/x/aircaster. A
    // path without a slash gives ./aircaster, which the install command turns down because it is
    // not absolute.
    std::string self = runningProgramPath();
    size_t slash = self.rfind('/');
    return (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/aircaster";
}

// The switch has no default, so a compiler that checks enum switches can point out a state added
// later. The return after it covers a value that matches no enumerator.
const char* stateName(ServiceState state) {
    switch (state) {
        case ServiceState::Stopped:
            return "stopped";
        case ServiceState::StartPending:
            return "starting";
        case ServiceState::StopPending:
            return "stopping";
        case ServiceState::Running:
            return "running";
    }
    return "unknown";
}

// Each call opens a manager that the caller owns. The result can be null, so callers test it
// before use.
std::unique_ptr<ServiceManager> manager() {
    return openServiceManager(servicePlaces(), ServiceAccess::Connect);
}

// Returns 1 so that callers can print the refusal and leave with one return statement. The word in
// what completes "cannot ... the service".
int refused(const char* what) {
    std::fprintf(stderr,
                 "aircasterctl: cannot %s the service: the service manager refused (run as root)\n",
                 what);
    return 1;
}

// A service that could not write its record, seen on its socket instead.
void printWithoutRecord(ServiceManager& m) {
    // Only the ServiceSupervisor kind can answer this question; with another manager the cast
    // gives null and nothing is printed.
    auto* supervisor = dynamic_cast<ServiceSupervisor*>(&m);
    if (supervisor && supervisor->runsWithoutRecord(kServiceName)) {
        std::printf("note: it runs without its record in %s (see %s/%s)\n",
                    supervisor->places().recordFolder.c_str(),
                    supervisor->places().logFolder.c_str(), ServiceSupervisor::kLogFileName);
    }
}

// Why a start did not come to run: the service's last lines and how its process ended, when
// the start made a run (`before` is the last run before it).
void printFailedStart(ServiceManager& m, const std::optional<ServiceRunReport>& before) {
    constexpr int kEndingWaitMs = 3000;
    // Asks with a wait of 3000 ms, where startAndReport asks for the earlier run with 0, because
    // the ending of a process that has just failed may not be known yet.
    auto run = m.lastRun(kServiceName, kEndingWaitMs);
    if (!run) return;
    // An equal start line means the last run is still the old one, and its log lines would be a
    // false explanation. An empty start line identifies no run, so it is not compared.
    if (before && !before->startLine.empty() && before->startLine == run->startLine) return;
    if (run->lines.empty()) {
        std::fprintf(stderr, "aircasterctl: the service wrote nothing to %s\n",
                     run->logPath.c_str());
        return;
    }
    std::fprintf(stderr, "aircasterctl: the service did not start; the last lines of %s:\n",
                 run->logPath.c_str());
    for (const auto& line : run->lines) std::fprintf(stderr, "  %s\n", line.c_str());
    if (!run->ending.empty()) {
        std::fprintf(stderr, "aircasterctl: the service process ended with %s\n",
                     run->ending.c_str());
    }
}

// Also closes install, enable, disable and remove, so their exit status comes from here. It is 0
// whenever the manager could be opened, even if the service is stopped or not installed.
int printStatus() {
    auto m = manager();
    if (!m) return refused("read");
    bool installed = m->exists(kServiceName);
    // The names are printed with an explicit length, which printf wants as an int, because they
    // are passed as data and size and not as C strings.
    std::printf("service: %.*s (%.*s)\n", static_cast<int>(kServiceName.size()),
                kServiceName.data(), static_cast<int>(kServiceDisplayName.size()),
                kServiceDisplayName.data());
    std::printf("manager: %s\n", m->kind());
    std::printf("installed: %s\n", installed ? "yes" : "no");
    if (installed) {
        // Any type other than Automatic is shown as "on demand".
        auto type = m->startType(kServiceName);
        std::printf("start: %s\n",
                    type == ServiceStartType::Automatic ? "with the system" : "on demand");
    }
    std::printf("state: %s\n", stateName(queryServiceState(*m, ServiceState::Stopped)));
    printWithoutRecord(*m);
    return 0;
}

int startAndReport() {
    auto m = manager();
    if (!m || !m->exists(kServiceName)) {
        std::fprintf(stderr, "aircasterctl: the service is not installed\n");
        return 1;
    }
    // Has to be read before the start: afterwards the last run may be the new one, and
    // printFailedStart could not tell the two apart.
    const auto before = m->lastRun(kServiceName, 0);
    ServiceResult started = ServiceResult::Done;
    std::string why;
    // False is reported as a refusal and ends the command. A start that was let through may still
    // fill why, so the state is looked up and printed in that case too.
    if (!startServiceAndWait(&started, &why)) return refused("start");
    if (!why.empty())
        std::fprintf(stderr, "aircasterctl: cannot start the service: %s\n", why.c_str());
    ServiceState state = queryServiceState(*m, ServiceState::Stopped);
    std::printf("state: %s\n", stateName(state));
    printWithoutRecord(*m);
    if (state == ServiceState::Stopped) printFailedStart(*m, before);
    // Only Running counts as success. A service still starting gives 1, but without the log lines,
    // which are kept for one found Stopped.
    return state == ServiceState::Running ? 0 : 1;
}

int stopAndReport() {
    auto m = manager();
    if (!m || !m->exists(kServiceName)) {
        std::fprintf(stderr, "aircasterctl: the service is not installed\n");
        return 1;
    }
    // Asked once here first, so that a refusal is told at once instead of waited out; the
    // service takes a second stop as the same stop.
    const ServiceResult asked = m->stop(kServiceName);
    // Leaves before stopServiceAndWait, since waiting cannot help when the request itself was
    // denied.
    if (asked == ServiceResult::Denied) return refused("stop");
    // A running service whose process could not be confirmed is not waited for.
    if (asked == ServiceResult::Failed && !m->lastFailure().empty() &&
        queryServiceState(*m, ServiceState::Stopped) == ServiceState::Running) {
        std::fprintf(stderr, "aircasterctl: cannot stop the service: %s\n",
                     m->lastFailure().c_str());
        // The state is written out as text because the condition above has just found the service
        // running.
        std::printf("state: running\n");
        return 1;
    }
    stopServiceAndWait();
    ServiceState state = queryServiceState(*m, ServiceState::Stopped);
    // Reached after the wait. If the request was accepted but the service has not stopped, this
    // block is skipped, and the lines below print the state found and return 1.
    if (state != ServiceState::Stopped && asked != ServiceResult::Done) {
        // The manager found no process it could confirm as the service: it says why.
        std::string why = m->lastFailure();
        // With no reason from the manager, the general refusal message is all there is to show.
        if (why.empty()) return refused("stop");
        std::fprintf(stderr, "aircasterctl: cannot stop the service: %s\n", why.c_str());
        std::printf("state: %s\n", stateName(state));
        return 1;
    }
    std::printf("state: %s\n", stateName(state));
    return state == ServiceState::Stopped ? 0 : 1;
}

void printChoice() {
    StartupChoice c = readStartupChoice();
    // The star marks the choice in force: here when start-up is off, otherwise on the line whose
    // index equals c.index. The number printed on each line is the one the startup command takes.
    std::printf("%s off (the window and the service start only when asked)\n",
                c.checked ? " " : "*");
    for (size_t i = 0; i < kStartupChoiceTexts.size(); ++i) {
        bool current = c.checked && c.index == static_cast<int>(i);
        std::printf("%s %zu %.*s\n", current ? "*" : " ", i,
                    static_cast<int>(kStartupChoiceTexts[i].size()), kStartupChoiceTexts[i].data());
    }
}

}  // namespace

// Returns 2 for a command line it cannot use and 1 for an operation that did not succeed. install
// is handled first because it alone may take a further argument; every other verb must stand by
// itself.
int runServiceCommand(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(kServiceUsage, stderr);
        return 2;
    }
    const char* verb = argv[1];
    // With more than one PROGRAM this test fails, and the argument count check further down prints
    // the usage.
    if (std::strcmp(verb, "install") == 0 && argc <= 3) {
        std::string program = argc == 3 ? std::string(argv[2]) : defaultProgram();
        // Only an absolute path is accepted, since a relative one would depend on the folder of
        // whoever starts the service.
        if (program.empty() || program[0] != '/' || !mayExecute(program)) {
            std::fprintf(stderr, "aircasterctl: %s is not an executable program\n",
                         program.c_str());
            return 1;
        }
        // As root the service runs as its own account, which must reach the program.
        if (runsAsRoot()) {
            std::string why;
            auto account = prepareServiceAccount(&why) ? lookupAccount(std::string(kServiceAccount))
                                                       : std::nullopt;
            // Two failures leave account empty. A filled why comes from prepareServiceAccount and
            // is printed as it is; without one, the account could not be made or found, which the
            // next block reports.
            if (!account && !why.empty()) {
                std::fprintf(stderr, "aircasterctl: cannot share the service's folders: %s\n",
                             why.c_str());
                return 1;
            }
            if (!account) {
                std::fprintf(stderr, "aircasterctl: cannot make the service account %.*s\n",
                             static_cast<int>(kServiceAccount.size()), kServiceAccount.data());
                return 1;
            }
            if (!accountCanExecute(*account, program)) {
                std::fprintf(stderr,
                             "aircasterctl: the service account %.*s cannot run %s (a folder on "
                             "the way is closed to it); install the programs where it can, such "
                             "as /opt/Quillmere/Aircaster\n",
                             static_cast<int>(kServiceAccount.size()), kServiceAccount.data(),
                             program.c_str());
                return 1;
            }
        }
        // Comes after the checks on the program and the account, so a program that fails them is
        // never registered.
        if (!installService(program)) return refused("install");
        // The installation's trust settings: nothing is downloaded until a distributor fills in
        // the servers and the publisher's key.
        if (std::string why;
            mayOwnTrustedFiles(effectiveUserId(), nullptr) && !writeDefaultTrustFile(&why))
            std::fprintf(stderr, "aircasterctl: %s\n", why.c_str());
        // Also reached when the trust file could not be written: that is printed but does not fail
        // the installation.
        return printStatus();
    }
    if (argc != 2) {
        std::fputs(kServiceUsage, stderr);
        return 2;
    }
    if (std::strcmp(verb, "enable") == 0 || std::strcmp(verb, "disable") == 0) {
        // verb is known to be "enable" or "disable" here, so its first letter is enough.
        bool on = verb[0] == 'e';
        if (!setServiceEnabled(on, defaultProgram())) return refused(on ? "enable" : "disable");
        return printStatus();
    }
    if (std::strcmp(verb, "remove") == 0) {
        auto m = manager();
        // Stopped first, so that no running service is left behind by the removal. Without a
        // manager, or with nothing installed, it goes straight on to removeService.
        if (m && m->exists(kServiceName)) stopServiceAndWait();
        if (!removeService()) return 1;  // the administrator message said why
        return printStatus();
    }
    if (std::strcmp(verb, "start") == 0) return startAndReport();
    if (std::strcmp(verb, "stop") == 0) return stopAndReport();
    if (std::strcmp(verb, "status") == 0) return printStatus();
    std::fputs(kServiceUsage, stderr);
    return 2;
}

int runStartupCommand(int argc, char** argv) {
    if (argc == 1) {
        printChoice();
        return 0;
    }
    StartupChoice wanted;
    if (argc == 2 && std::strcmp(argv[1], "off") == 0) {
        wanted.checked = false;
    } else if (argc == 2 && std::strlen(argv[1]) == 1 && argv[1][0] >= '0' && argv[1][0] <= '4') {
        wanted.checked = true;
        // The text is one character from '0' to '4', so the subtraction gives 0 to 4: "3" becomes
        // index 3. A longer text such as "10" gets the usage instead.
        wanted.index = argv[1][0] - '0';
    } else {
        std::fputs(kStartupUsage, stderr);
        return 2;
    }
    applyStartupChoice(wanted, defaultProgram());
    printChoice();
    // Success is judged by reading the choice back, not by the call that applied it. The index is
    // compared only when a choice was wanted, as it has no meaning for "off".
    StartupChoice now = readStartupChoice();
    bool applied = now.checked == wanted.checked && (!wanted.checked || now.index == wanted.index);
    return applied ? 0 : 1;
}

}  // namespace aircaster::ctl
