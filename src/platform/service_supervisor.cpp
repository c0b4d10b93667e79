#include "platform/service_supervisor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/folder_tree.h"
#include "platform/process.h"
#include "platform/service_record.h"
#include "platform/service_unit.h"
#include "platform/system_account.h"
#include "platform/unique_fd.h"
#include "platform/whole_file.h"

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
    for (std::string& e : processEnvironment()) {
        const char* entry = e.c_str();
        if (account ? isSessionVariable(entry) : std::strncmp(entry, "NOTIFY_SOCKET=", 14) == 0)
            continue;
        env.push_back(std::move(e));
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
    int logFolder = -1;  // the log folder, opened
    // The record's folder, opened, and the names and text with which the keeper records a
    // service that has ended (so that a start that failed is not taken for one under way).
    int recordFolder = -1;
    std::string statusName, statusTempName, stoppedText, keeperName;
};

size_t putNumber(char* out, long n);

// The keeper's own file in the record's folder: locked for as long as the keeper lives, with
// the service's number in it. System calls only.
void holdKeeperFile(const Launch& launch, pid_t service) {
    if (launch.recordFolder < 0) return;
    int fd = openat(launch.recordFolder, launch.keeperName.c_str(),
                    O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_SETLK, &lock) != 0 || ftruncate(fd, 0) != 0) {
        ::close(fd);
        return;
    }
    char text[24];
    size_t n = putNumber(text, service);
    text[n++] = '\n';
    ssize_t written = pwrite(fd, text, n, 0);
    (void)written;
    // Left open: the lock ends with the keeper.
}

// Replaces the record's status with `launch.stoppedText`: system calls only.
void recordStopped(const Launch& launch) {
    if (launch.recordFolder < 0) return;
    const char* temp = launch.statusTempName.c_str();
    unlinkat(launch.recordFolder, temp, 0);
    int fd = openat(launch.recordFolder, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0644);
    if (fd < 0) return;
    bool written = ::write(fd, launch.stoppedText.data(), launch.stoppedText.size()) ==
                   static_cast<ssize_t>(launch.stoppedText.size());
    ::close(fd);
    if (!written ||
        renameat(launch.recordFolder, temp, launch.recordFolder, launch.statusName.c_str()) != 0) {
        unlinkat(launch.recordFolder, temp, 0);
    }
}

// The keeper's lines in the log, written with system calls only (it runs between fork and
// nothing else): a fixed text and a number.
constexpr const char kStartedLine[] = "supervisor: started service process ";
constexpr const char kEndedLine[] = "supervisor: service process ";
constexpr const char kExitText[] = " ended with exit status ";
constexpr const char kSignalText[] = " ended by signal ";

// Appends the decimal digits of `n` to `out` (at least 12 bytes free).
size_t putNumber(char* out, long n) {
    char digits[24];
    size_t count = 0;
    bool negative = n < 0;
    unsigned long v = negative ? static_cast<unsigned long>(-n) : static_cast<unsigned long>(n);
    do {
        digits[count++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v && count < sizeof digits);
    size_t at = 0;
    if (negative) out[at++] = '-';
    while (count) out[at++] = digits[--count];
    return at;
}

size_t putText(char* out, const char* text, size_t size) {
    std::memcpy(out, text, size);
    return size;
}

// The service's output file, rotated by size: service.log, then .1 (the newest old one) to .3.
class KeptLog {
public:
    explicit KeptLog(int folder) : folder_(folder) { open(); }
    void write(const char* bytes, size_t size) {
        if (fd_ >= 0 && size_ > 0 &&
            size_ + static_cast<long>(size) > ServiceSupervisor::kLogFileBytes)
            rotate();
        if (fd_ < 0) return;
        while (size > 0) {
            ssize_t n = ::write(fd_, bytes, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            bytes += n;
            size -= static_cast<size_t>(n);
            size_ += n;
        }
    }

private:
    void open() {
        // Never through a link, and only a regular file.
        fd_ = openat(folder_, ServiceSupervisor::kLogFileName,
                     O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0640);
        struct stat st {};
        if (fd_ >= 0 && (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(fd_);
            fd_ = -1;
        }
        if (fd_ >= 0) {
            fcntl(fd_, F_SETFL, O_APPEND);
            size_ = st.st_size;
        }
    }
    void rotate() {
        ::close(fd_);
        fd_ = -1;
        // Names are fixed: "service.log.N" (the digit at the end replaced).
        char from[32], to[32];
        size_t base = std::strlen(ServiceSupervisor::kLogFileName);
        std::memcpy(from, ServiceSupervisor::kLogFileName, base);
        std::memcpy(to, ServiceSupervisor::kLogFileName, base);
        from[base] = to[base] = '.';
        from[base + 2] = to[base + 2] = '\0';
        for (int n = ServiceSupervisor::kOldLogFiles; n > 1; --n) {
            from[base + 1] = static_cast<char>('0' + n - 1);
            to[base + 1] = static_cast<char>('0' + n);
            renameat(folder_, from, folder_, to);
        }
        to[base + 1] = '1';
        renameat(folder_, ServiceSupervisor::kLogFileName, folder_, to);
        size_ = 0;
        open();
    }

    int folder_;
    int fd_ = -1;
    long size_ = 0;
};

// What the keeper works with, made ready before it is started: the launch, the service's
// start, the ends of the pipe of the service's output, and the pipe on which the keeper tells
// the starter the error of a service that could not be run.
struct Keeper {
    const Launch* launch = nullptr;
    const ProcessStart* service = nullptr;
    int outputRead = -1;
    int outputWrite = -1;
    int report = -1;
};

// The keeper: starts the service as its child, drops to the service's account, writes what the
// service prints to the log, and when the service has ended, how it ended. Only system calls.
void keepService(void* context) {
    const Keeper& keeper = *static_cast<const Keeper*>(context);
    const Launch& launch = *keeper.launch;
    Process service;
    const int error = keeper.service->start(&service);
    ::close(keeper.outputWrite);
    signal(SIGHUP, SIG_IGN);
    signal(SIGINT, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    // The keeper needs no more rights than the service; a refused switch leaves it as it is.
    if (launch.account) {
        bool switched = switchToAccount(*launch.account, false);
        (void)switched;
    }
    if (!service.valid()) {
        // No process was made at all: nothing to log or wait for.
        ssize_t written = ::write(keeper.report, &error, sizeof error);
        (void)written;
        recordStopped(launch);
        _exit(1);
    }
    // Held before the supervisor hears of the start, so that a started service is always
    // seen; a program that could not be run never counts as running.
    if (error == 0) holdKeeperFile(launch, service.pid());
    if (error != 0) {
        ssize_t written = ::write(keeper.report, &error, sizeof error);
        (void)written;
    }
    ::close(keeper.report);
    const int output = keeper.outputRead;
    KeptLog log(launch.logFolder);
    char line[160];
    size_t n = putText(line, kStartedLine, sizeof kStartedLine - 1);
    n += putNumber(line + n, service.pid());
    line[n++] = '\n';
    log.write(line, n);
    char buffer[4096];
    for (;;) {
        pollfd fds[2] = {{output, POLLIN, 0}, {service.handle(), POLLIN, 0}};
        int ready = poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;
        if (fds[0].revents) {
            ssize_t got = ::read(output, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            log.write(buffer, static_cast<size_t>(got));
            continue;
        }
        if (fds[1].revents) {
            // The service has ended; a program it started may still hold the output open, so
            // only what has arrived is taken.
            fcntl(output, F_SETFL, O_NONBLOCK);
            ssize_t got;
            while ((got = ::read(output, buffer, sizeof buffer)) > 0)
                log.write(buffer, static_cast<size_t>(got));
            break;
        }
    }
    const int pid = service.pid();
    int status = -1;
    service.wait(-1, &status);
    n = putText(line, kEndedLine, sizeof kEndedLine - 1);
    n += putNumber(line + n, pid);
    if (const auto signal = killingSignalOf(status)) {
        n += putText(line + n, kSignalText, sizeof kSignalText - 1);
        n += putNumber(line + n, *signal);
    } else {
        n += putText(line + n, kExitText, sizeof kExitText - 1);
        n += putNumber(line + n, exitCodeOf(status).value_or(-1));
    }
    line[n++] = '\n';
    log.write(line, n);
    recordStopped(launch);
    _exit(0);
}

// Starts the service's program detached, under a keeper that is nobody's child and has no
// terminal, with nothing of the caller's terminal or pipes open. 0, or the error number of
// what failed.
int launchDetached(const Launch& launch) {
    ChildPipe output, report;
    if (!output.open() || !report.open()) return errno;
    // The service: its output and errors to the keeper, in the root folder, as its account.
    SpawnOptions service;
    service.args = launch.args;
    service.env = launch.env;
    service.folder = "/";
    service.input = kInheritStream;
    service.output = output.write.get();
    service.errors = output.write.get();
    service.umask = static_cast<int>(launch.umask);
    service.account = launch.account;
    service.keepBindCapability = launch.keepBind;
    // A process that could not run the program is logged like any other: started, and ended
    // with its status.
    service.keepFailedChild = true;
    const ProcessStart serviceStart(std::move(service));
    Keeper keeper{&launch, &serviceStart, output.read.get(), output.write.get(),
                  report.write.get()};
    SpawnOptions options;
    options.detached = true;
    options.childMain = keepService;
    options.childContext = &keeper;
    options.keep = {output.read.get(), output.write.get(), report.write.get()};
    if (launch.logFolder >= 0) options.keep.push_back(launch.logFolder);
    if (launch.recordFolder >= 0) options.keep.push_back(launch.recordFolder);
    if (const int error = spawnProcess(std::move(options)); error != 0) return error;
    report.write.reset();
    // The pipe closes once the service runs; an error number arrives when it could not be run.
    int error = 0;
    ssize_t got;
    do {
        got = ::read(report.read.get(), &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    return got == static_cast<ssize_t>(sizeof error) ? error : 0;
}

// A folder of the supervisor's (the record, the log): made when missing, never a link, and
// the service account's with mode 0755, so that no other user may plant anything in it. A
// folder of another user is refused. The folder opened, or invalid with the reason.
UniqueFd prepareOwnFolder(const std::string& path, const SystemAccount* account,
                          std::string& reason) {
    makeFolders(parentFolder(path), 0755);
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
        reason = "cannot make " + path + ": " + std::strerror(errno);
        return {};
    }
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || fstat(fd.get(), &st) != 0) {
        reason = path + " is not a folder (" + std::strerror(errno) + ")";
        return {};
    }
    uid_t uid = account ? account->uid : geteuid();
    gid_t gid = account ? account->gid : getegid();
    bool ours = st.st_uid == uid || (st.st_uid == 0 && geteuid() == 0);
    if (!ours) {
        reason = path + " belongs to user " + std::to_string(st.st_uid) +
                 ", not to the service's; remove it";
        return {};
    }
    if ((st.st_uid != uid || st.st_gid != gid) && fchown(fd.get(), uid, gid) != 0) {
        reason = "cannot give " + path + " to the service's user: " + std::strerror(errno);
        return {};
    }
    if ((st.st_mode & 07777) != 0755 && fchmod(fd.get(), 0755) != 0) {
        reason = "cannot set the mode of " + path + ": " + std::strerror(errno);
        return {};
    }
    return fd;
}

std::string realProgram(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// What process `pid` runs: the path of its program; a program file replaced since it started
// shows as the path it had.
std::string programOf(pid_t pid) {
    char target[PATH_MAX];
    std::string link = "/proc/" + std::to_string(pid) + "/exe";
    ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) return {};
    std::string path(target, static_cast<size_t>(n));
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.size() > kDeleted.size() &&
        path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
        path.resize(path.size() - kDeleted.size());
    }
    return path;
}

std::optional<uid_t> userOf(pid_t pid) {
    struct stat st {};
    if (stat(("/proc/" + std::to_string(pid)).c_str(), &st) != 0) return std::nullopt;
    return st.st_uid;
}

// The live service to signal: `pid` (found as `how`), held by a process descriptor so that a
// number reused meanwhile cannot be hit, once it runs `program` as `uid` and `stillFound`
// still finds the same process. Invalid with the reason otherwise.
template <typename Find>
UniqueFd confirmProcess(pid_t pid, const char* how, const std::string& program,
                        std::optional<uid_t> uid, Find stillFound, std::string& reason) {
    UniqueFd handle(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    std::string who = "process " + std::to_string(pid) + " (" + how + ")";
    if (!handle.valid()) {
        reason = who + " cannot be reached: " + std::strerror(errno);
        return {};
    }
    std::string runs = programOf(pid);
    if (runs != program) {
        reason = who + " runs " + (runs.empty() ? std::string("an unknown program") : runs) +
                 ", not " + program;
        return {};
    }
    auto owner = userOf(pid);
    if (uid && owner != uid) {
        reason = who + " belongs to user " + (owner ? std::to_string(*owner) : "?") +
                 ", not to the service's user " + std::to_string(*uid);
        return {};
    }
    if (stillFound() != pid) {
        reason = who + " was not the service any more";
        return {};
    }
    return handle;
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

namespace {

// The unit's user, when it names one that exists.
std::optional<SystemAccount> unitAccount(const UnitFields& unit) {
    if (unit.user.empty()) return std::nullopt;
    return lookupAccount(unit.user);
}

}  // namespace

std::unique_ptr<ServiceRecord> ServiceSupervisor::record(std::string_view name,
                                                         const UnitFields* unit) const {
    std::optional<uid_t> uid;
    if (unit) {
        if (auto account = unitAccount(*unit)) uid = account->uid;
    }
    const ServicePlaces& places = units_.places();
    return std::make_unique<ServiceRecord>(places.recordFolder, std::string(name),
                                           places.serviceSocket, uid);
}

std::optional<UnitFields> ServiceSupervisor::unit(std::string_view name) const {
    auto text = units_.read(name);
    if (!text) return std::nullopt;
    return parseUnitText(*text);
}

ServiceResult ServiceSupervisor::start(std::string_view name) {
    failure_.clear();
    if (!units_.exists(name)) return ServiceResult::Missing;
    auto unit = this->unit(name);
    if (!unit) return ServiceResult::Failed;
    auto record = this->record(name, &*unit);
    if (record->observe().state != ServiceState::Stopped) return ServiceResult::Exists;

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
    const ServicePlaces& places = units_.places();
    UniqueFd recordFolder = prepareOwnFolder(places.recordFolder, launch.account, failure_);
    if (!recordFolder.valid()) return ServiceResult::Failed;
    UniqueFd logFolder = prepareOwnFolder(places.logFolder, launch.account, failure_);
    if (!logFolder.valid()) return ServiceResult::Failed;
    launch.logFolder = logFolder.get();
    launch.recordFolder = recordFolder.get();
    launch.statusName = record->statusName();
    launch.statusTempName = "." + launch.statusName + ".keeper";
    launch.stoppedText = ServiceRecord::statusText(ServiceState::Stopped, 0);
    launch.keeperName = record->keeperName();
    launch.env = serviceEnvironment(launch.account, unit->user, places.machineRoot);
    record->writeStartPending();
    int error = launchDetached(launch);
    if (error != 0) {
        record->writeStopped();
        failure_ = std::string("cannot run ") + launch.args[0] + ": " + std::strerror(error);
        return error == EACCES || error == EPERM ? ServiceResult::Denied : ServiceResult::Failed;
    }
    return ServiceResult::Done;
}

ServiceResult ServiceSupervisor::stop(std::string_view name) {
    failure_.clear();
    if (!units_.exists(name)) return ServiceResult::Missing;
    auto unit = this->unit(name);
    if (!unit || unit->command.empty()) return ServiceResult::Failed;
    auto record = this->record(name, &*unit);
    ServiceRecord::Observed seen = record->observe();
    if (seen.state == ServiceState::Stopped) return ServiceResult::Done;
    std::optional<uid_t> uid;
    if (auto account = unitAccount(*unit)) uid = account->uid;
    // Only root and the service's own user may signal it.
    if (geteuid() != 0 && uid && geteuid() != *uid) return ServiceResult::Denied;

    // The number in the record is believed only when the system confirms it: the process that
    // holds the record's lock, or the one that listens on the service's socket, each running
    // the unit's program as the unit's user.
    std::string program = realProgram(unit->command[0]);
    std::string reasons;
    UniqueFd target;
    if (pid_t holder = record->confirmedLockHolder()) {
        std::string reason;
        target = confirmProcess(
            holder, "the holder of the record's lock", program, uid,
            [&] { return record->confirmedLockHolder(); }, reason);
        reasons = reason;
    } else if (!record->folderTrusted()) {
        reasons = record->folder() + " is not the service's user's: its record is not believed";
    } else {
        reasons = "no process holds the lock of " + record->lockPath();
    }
    if (!target.valid()) {
        if (pid_t kept = record->keptService(true)) {
            std::string reason;
            target = confirmProcess(
                kept, "the child of the supervisor's keeper", program, uid,
                [&] { return record->keptService(true); }, reason);
            if (!target.valid()) reasons += "; " + reason;
        }
    }
    if (!target.valid()) {
        if (pid_t listener = record->socketListener()) {
            std::string reason;
            target = confirmProcess(
                listener, "the listener on the service's socket", program, uid,
                [&] { return record->socketListener(); }, reason);
            if (!target.valid()) reasons += "; " + reason;
        } else if (!places().serviceSocket.empty()) {
            reasons += "; nobody listens on " + places().serviceSocket;
        }
    }
    if (!target.valid()) {
        // A start under way whose process has not taken the lock yet: the caller asks again.
        failure_ = "nothing was signalled: " + reasons;
        return ServiceResult::Failed;
    }
    if (syscall(SYS_pidfd_send_signal, target.get(), SIGTERM, nullptr, 0) != 0 && errno != ESRCH) {
        failure_ = std::string("cannot signal the service: ") + std::strerror(errno);
        return resultOfErrno(errno);
    }
    return ServiceResult::Done;
}

std::optional<ServiceState> ServiceSupervisor::queryState(std::string_view name) {
    auto unit = this->unit(name);
    return record(name, unit ? &*unit : nullptr)->observe().state;
}

bool ServiceSupervisor::runsWithoutRecord(std::string_view name) {
    auto unit = this->unit(name);
    return record(name, unit ? &*unit : nullptr)->observe().withoutRecord;
}

std::optional<ServiceRunReport> ServiceSupervisor::lastRun(std::string_view, int waitMs) {
    ServiceRunReport report;
    report.logPath = units_.places().logFolder + "/" + kLogFileName;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        // The run is what follows the last "started" line; the file may have been rotated
        // during it, so the old files come first, oldest first.
        std::string text;
        for (int n = kOldLogFiles; n >= 1; --n)
            text += readWholeFile(report.logPath + "." + std::to_string(n)).value_or("");
        text += readWholeFile(report.logPath).value_or("");
        // A run that wrote more than the files keep has lost its first line: then the
        // lines kept are its own.
        size_t begin = text.rfind(kStartedLine);
        if (begin == std::string::npos || (begin > 0 && text[begin - 1] != '\n')) {
            begin = 0;
            report.startLine.clear();
        } else {
            report.startLine = text.substr(begin, text.find('\n', begin) - begin);
        }
        {
            std::vector<std::string> lines;
            size_t at = begin;
            while (at < text.size()) {
                size_t end = text.find('\n', at);
                if (end == std::string::npos) end = text.size();
                lines.push_back(text.substr(at, end - at));
                at = end + 1;
            }
            report.ending.clear();
            if (!lines.empty() && lines.back().rfind(kEndedLine, 0) == 0) {
                const std::string& last = lines.back();
                // " ended with exit status 1" gives "exit status 1", " ended by signal 9"
                // gives "signal 9".
                for (std::string_view how :
                     {std::string_view(" ended with "), std::string_view(" ended by ")}) {
                    size_t found = last.find(how);
                    if (found != std::string::npos && report.ending.empty())
                        report.ending = last.substr(found + how.size());
                }
            }
            constexpr size_t kLastLines = 20;
            if (lines.size() > kLastLines) lines.erase(lines.begin(), lines.end() - kLastLines);
            report.lines = std::move(lines);
        }
        if (!report.ending.empty() || std::chrono::steady_clock::now() >= deadline) break;
        poll(nullptr, 0, 50);
    }
    return report;
}

std::optional<ServiceStartType> ServiceSupervisor::startType(std::string_view name) {
    if (!units_.exists(name)) return std::nullopt;
    return units_.enabled(name) ? ServiceStartType::Automatic : ServiceStartType::OnDemand;
}

}  // namespace aircaster
