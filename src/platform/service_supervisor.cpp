#include "platform/service_supervisor.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/service_record.h"
#include "platform/service_unit.h"
#include "platform/system_account.h"
#include "platform/unique_fd.h"

extern char** environ;

namespace aircaster {

namespace {

// Variables that describe the starting user's session, not the service's.
constexpr const char* kSessionVariables[] = {
    "NOTIFY_SOCKET",
    "XDG_RUNTIME_DIR",
    "XDG_CONFIG_HOME",
    "XDG_DATA_HOME",
    "XDG_CACHE_HOME",
    "XDG_STATE_HOME",
    "HOME",
    "USER",
    "LOGNAME",
    "SHELL",
    "MAIL",
};

bool isSessionVariable(const char* entry) {
    for (const char* name : kSessionVariables) {
        size_t n = std::strlen(name);
        if (std::strncmp(entry, name, n) == 0 && entry[n] == '=') return true;
    }
    return false;
}

// The service's environment: the caller's, with the session's own variables replaced by the
// account's when it runs as another user (its home moves under the machine root, like every
// machine-wide folder); NOTIFY_SOCKET never passes on.
std::vector<std::string> serviceEnvironment(const SystemAccount* account, const std::string& user,
                                            const std::string& root) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        if (account ? isSessionVariable(*e) : std::strncmp(*e, "NOTIFY_SOCKET=", 14) == 0) continue;
        env.emplace_back(*e);
    }
    if (account) {
        env.push_back("HOME=" + root + account->home);
        env.push_back("USER=" + user);
        env.push_back("LOGNAME=" + user);
    }
    return env;
}

struct Launch {
    std::vector<std::string> args;
    std::vector<std::string> env;
    const SystemAccount* account = nullptr;
    bool keepBind = false;
    unsigned umask = 022;
};

// Runs in the detached child: only system calls from here to the exec.
[[noreturn]] void becomeService(const Launch& launch, char* const* argv, char* const* envp,
                                int report) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        if (null > STDERR_FILENO) ::close(null);
    }
    int error = 0;
    if (launch.account && !switchToAccount(*launch.account, launch.keepBind))
        error = errno ? errno : EPERM;
    if (!error) {
        ::umask(launch.umask);
        if (chdir("/") != 0) error = errno;
    }
    if (!error) {
        execve(argv[0], argv, envp);
        error = errno;
    }
    ssize_t written = ::write(report, &error, sizeof error);
    (void)written;
    _exit(127);
}

// Starts the service's program detached. 0, or the error number of what failed.
int launchDetached(const Launch& launch) {
    std::vector<char*> argv, envp;
    for (const auto& a : launch.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : launch.env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return errno;
    UniqueFd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
    pid_t first = fork();
    if (first < 0) return errno;
    if (first == 0) {
        // A new session, then a second fork: the service is nobody's child and has no
        // controlling terminal. No destructor runs in these processes: they exec or _exit.
        setsid();
        pid_t second = fork();
        if (second < 0) {
            int error = errno;
            ssize_t written = ::write(writeEnd.get(), &error, sizeof error);
            (void)written;
            _exit(1);
        }
        if (second > 0) _exit(0);
        becomeService(launch, argv.data(), envp.data(), writeEnd.get());
    }
    writeEnd.reset();
    int status = 0;
    while (waitpid(first, &status, 0) < 0 && errno == EINTR) {
    }
    // The pipe closes at the exec; an error number arrives when a step before it failed.
    int error = 0;
    ssize_t got;
    do {
        got = ::read(readEnd.get(), &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    return got == static_cast<ssize_t>(sizeof error) ? error : 0;
}

}  // namespace

ServiceSupervisor::ServiceSupervisor(ServicePlaces places) : units_(std::move(places)) {}

ServiceResult ServiceSupervisor::create(const ServiceDefinition& definition) {
    if (units_.exists(definition.name)) return ServiceResult::Exists;
    ServiceResult written = units_.write(definition.name, makeUnitText(definition));
    if (written != ServiceResult::Done) return written;
    return units_.setEnabled(definition.name, definition.startType == ServiceStartType::Automatic);
}

ServiceResult ServiceSupervisor::setStartType(std::string_view name, ServiceStartType type) {
    if (!units_.exists(name)) return ServiceResult::Missing;
    return units_.setEnabled(name, type == ServiceStartType::Automatic);
}

ServiceResult ServiceSupervisor::remove(std::string_view name) {
    if (!units_.exists(name)) return ServiceResult::Missing;
    ServiceResult unlinked = units_.setEnabled(name, false);
    if (unlinked != ServiceResult::Done) return unlinked;
    return units_.erase(name);
}

ServiceResult ServiceSupervisor::start(std::string_view name) {
    auto text = units_.read(name);
    if (!text) return ServiceResult::Missing;
    auto unit = parseUnitText(*text);
    if (!unit) return ServiceResult::Failed;
    ServiceRecord record(units_.places().runtimeFolder, std::string(name));
    if (record.observe().state != ServiceState::Stopped) return ServiceResult::Exists;

    Launch launch;
    launch.args = unit->command;
    launch.umask = unit->umask;
    std::optional<SystemAccount> account;
    if (!unit->user.empty()) {
        account = lookupAccount(unit->user);
        if (!account) return ServiceResult::Failed;
        // Only root may start a service that runs as another user.
        if (geteuid() != 0 && geteuid() != account->uid) return ServiceResult::Denied;
        if (geteuid() == 0 && account->uid != 0) {
            launch.account = &*account;
            launch.keepBind = unit->bindsLowPorts;
        }
    }
    launch.env = serviceEnvironment(launch.account, unit->user, units_.places().machineRoot);
    record.writeStartPending();
    int error = launchDetached(launch);
    if (error != 0) {
        record.writeStopped();
        return error == EACCES || error == EPERM ? ServiceResult::Denied : ServiceResult::Failed;
    }
    return ServiceResult::Done;
}

ServiceResult ServiceSupervisor::stop(std::string_view name) {
    if (!units_.exists(name)) return ServiceResult::Missing;
    ServiceRecord record(units_.places().runtimeFolder, std::string(name));
    ServiceRecord::Observed seen = record.observe();
    if (seen.state == ServiceState::Stopped) return ServiceResult::Done;
    // A process that has not written its number yet is asked again by the caller's next poll.
    if (seen.pid <= 0) return ServiceResult::Failed;
    if (kill(seen.pid, SIGTERM) != 0 && errno != ESRCH) return resultOfErrno(errno);
    return ServiceResult::Done;
}

std::optional<ServiceState> ServiceSupervisor::queryState(std::string_view name) {
    return ServiceRecord(units_.places().runtimeFolder, std::string(name)).observe().state;
}

std::optional<ServiceStartType> ServiceSupervisor::startType(std::string_view name) {
    if (!units_.exists(name)) return std::nullopt;
    return units_.enabled(name) ? ServiceStartType::Automatic : ServiceStartType::OnDemand;
}

}  // namespace aircaster
