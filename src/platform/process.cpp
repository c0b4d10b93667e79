#include "platform/process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/fd_io.h"
#include "platform/system_account.h"
#include "platform/thread.h"

extern char** environ;

namespace aircaster {

namespace {

constexpr int kStandardStreams = 3;
// The most descriptors looked at one by one where close_range is missing.
constexpr unsigned kMostDescriptors = 1u << 16;

// A wait status as waitpid gives it, from what waitid says.
int waitStatusOf(const siginfo_t& info) {
    switch (info.si_code) {
        case CLD_EXITED:
            return (info.si_status & 0xff) << 8;
        case CLD_KILLED:
            return info.si_status & 0x7f;
        case CLD_DUMPED:
            return (info.si_status & 0x7f) | 0x80;
        default:
            return -1;
    }
}

// Reaps the child of the process descriptor `handle`, which has ended or is about to: true
// with its wait status, false when it is not this process's to reap (reaped elsewhere).
bool reap(int handle, int* waitStatus) {
    siginfo_t info{};
    int r;
    do {
        r = waitid(P_PIDFD, static_cast<id_t>(handle), &info, WEXITED);
    } while (r < 0 && errno == EINTR);
    if (r != 0) return false;
    if (waitStatus) *waitStatus = waitStatusOf(info);
    return true;
}

// The child `pid` just started, held by its process descriptor: 0, or the error number when no
// descriptor could be had (the child is then killed and reaped, as nothing could watch it).
int watchChild(int pid, UniqueFd& handle) {
    handle.reset(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    if (handle.valid()) return 0;
    const int error = errno;
    ::kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return error;
}

// In the child: the error number of a failed step goes to the parent, and the child ends.
[[noreturn]] void failChild(int report, int error) {
    ssize_t written = ::write(report, &error, sizeof error);
    (void)written;
    _exit(127);
}

// In the child: descriptors in [from, last] closed, or marked close-on-exec when the program is
// still to run.
void closeRange(unsigned from, unsigned last, bool onExec) {
    if (from > last) return;
    if (close_range(from, last, onExec ? CLOSE_RANGE_CLOEXEC : 0) == 0) return;
    rlimit most{};
    unsigned end = getrlimit(RLIMIT_NOFILE, &most) == 0 && most.rlim_cur < kMostDescriptors
                       ? static_cast<unsigned>(most.rlim_cur)
                       : kMostDescriptors;
    end = std::min(end, last == ~0u ? end : last + 1);
    for (unsigned fd = from; fd < end; ++fd) {
        if (onExec) {
            fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
        } else {
            ::close(static_cast<int>(fd));
        }
    }
}

}  // namespace

Process::~Process() {
    if (valid() && wait(0) == ProcessWait::Running) leave();
}

Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), handle_(std::move(other.handle_)) {}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        if (valid() && wait(0) == ProcessWait::Running) leave();
        pid_ = std::exchange(other.pid_, -1);
        handle_ = std::move(other.handle_);
    }
    return *this;
}

void Process::reset() {
    pid_ = -1;
    handle_.reset();
}

ProcessWait Process::wait(int limitMs, int* waitStatus) {
    if (!valid()) return ProcessWait::Unknown;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    pollfd fd{handle_.get(), POLLIN, 0};
    for (;;) {
        int left = limitMs < 0 ? -1 : 0;
        if (limitMs > 0) {
            left =
                static_cast<int>(std::max<int64_t>(std::chrono::ceil<std::chrono::milliseconds>(
                                                       deadline - std::chrono::steady_clock::now())
                                                       .count(),
                                                   0));
        }
        const int n = poll(&fd, 1, left);
        if (n > 0) break;
        if (n == 0) return ProcessWait::Running;
        if (errno != EINTR) return ProcessWait::Running;
    }
    const bool reaped = reap(handle_.get(), waitStatus);
    reset();
    return reaped ? ProcessWait::Ended : ProcessWait::Unknown;
}

bool Process::hasEnded() const {
    if (!valid()) return false;
    pollfd fd{handle_.get(), POLLIN, 0};
    return poll(&fd, 1, 0) > 0;
}

bool Process::sendSignal(int signal) {
    return valid() && syscall(SYS_pidfd_send_signal, handle_.get(), signal, nullptr, 0) == 0;
}

bool Process::signalGroup(int signal) {
    return valid() && ::kill(-pid_, signal) == 0;
}

bool Process::kill() {
    return sendSignal(SIGKILL);
}

bool Process::killGroup() {
    return signalGroup(SIGKILL);
}

void Process::leave() {
    if (!valid()) return;
    const int handle = handle_.release();
    pid_ = -1;
    try {
        std::thread([handle] {
            setCurrentThreadName("child reaper");
            reap(handle, nullptr);
            ::close(handle);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to wait with: it stays a zombie until this process ends.
        ::close(handle);
    }
}

ProcessStart::ProcessStart(SpawnOptions options) : options_(std::move(options)) {
    if (!options_.program.empty()) {
        program_ = options_.program;
    } else if (!options_.args.empty()) {
        const std::string& first = options_.args[0];
        if (options_.programFd < 0 && options_.searchPath && first.find('/') == std::string::npos) {
            program_ = first.empty() ? std::string() : findOnPath(first.c_str());
        } else {
            program_ = first;
        }
    }
    for (std::string& a : options_.args) argv_.push_back(a.data());
    argv_.push_back(nullptr);
    if (options_.env) {
        for (std::string& e : *options_.env) envp_.push_back(e.data());
        envp_.push_back(nullptr);
    }
    if (prepareSpawn()) return;
    keep_ = options_.keep;
    if (options_.programFd >= 0) keep_.push_back(options_.programFd);
    std::sort(keep_.begin(), keep_.end());
    keep_.erase(std::unique(keep_.begin(), keep_.end()), keep_.end());
}

struct ProcessStart::SpawnActions {
    SpawnActions() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnActions() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

ProcessStart::~ProcessStart() = default;

bool ProcessStart::prepareSpawn() {
    const SpawnOptions& o = options_;
    if (o.childMain || o.detached || o.maxFileBytes > 0 || o.umask >= 0 || o.account ||
        o.programFd >= 0 || o.keepFailedChild || !o.keep.empty() || program_.empty()) {
        return false;
    }
    // A stream taken from one of the three standard descriptors is left to the fork, which
    // moves such sources out of the way first.
    const int sources[kStandardStreams] = {o.input, o.output, o.errors};
    for (int source : sources) {
        if (source >= 0 && source < kStandardStreams) return false;
    }
    auto spawn = std::make_unique<SpawnActions>();
    bool ready = true;
    for (int i = 0; i < kStandardStreams; ++i) {
        if (sources[i] == kNullStream) {
            ready = ready && posix_spawn_file_actions_addopen(&spawn->actions, i, "/dev/null",
                                                              i == 0 ? O_RDONLY : O_WRONLY, 0) == 0;
        } else if (sources[i] >= 0) {
            ready = ready && posix_spawn_file_actions_adddup2(&spawn->actions, sources[i], i) == 0;
        }
    }
    if (o.closeOtherFds) {
        ready = ready &&
                posix_spawn_file_actions_addclosefrom_np(&spawn->actions, kStandardStreams) == 0;
    }
    if (!o.folder.empty()) {
        ready =
            ready && posix_spawn_file_actions_addchdir_np(&spawn->actions, o.folder.c_str()) == 0;
    }
    // No signal blocked or ignored, as in a forked child.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (o.newSession) {
        flags |= POSIX_SPAWN_SETSID;
    } else if (o.newProcessGroup) {
        flags |= POSIX_SPAWN_SETPGROUP;
        ready = ready && posix_spawnattr_setpgroup(&spawn->attributes, 0) == 0;
    }
    ready = ready && posix_spawnattr_setsigdefault(&spawn->attributes, &all) == 0 &&
            posix_spawnattr_setsigmask(&spawn->attributes, &none) == 0 &&
            posix_spawnattr_setflags(&spawn->attributes, flags) == 0;
    // Otherwise left to the fork, which can do all of it.
    if (ready) spawn_ = std::move(spawn);
    return ready;
}

int ProcessStart::startSpawned(Process* child) const {
    pid_t pid = -1;
    char* const* env = options_.env ? envp_.data() : environ;
    // A program that could not be run is told of by posix_spawn, which has reaped its child.
    const int error = posix_spawn(&pid, program_.c_str(), &spawn_->actions, &spawn_->attributes,
                                  argv_.data(), env);
    if (error != 0) return error;
    UniqueFd handle;
    if (const int error = watchChild(pid, handle); error != 0) return error;
    Process started(pid, std::move(handle));
    if (child) *child = std::move(started);
    return 0;
}

void ProcessStart::becomeChild(int report, int null) const {
    const SpawnOptions& o = options_;
    // No signal blocked or ignored: what this process set up is not the program's.
    for (int s = 1; s < NSIG; ++s) {
        if (s == SIGKILL || s == SIGSTOP) continue;
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        sigaction(s, &defaults, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (o.newSession) {
        setsid();
    } else if (o.newProcessGroup) {
        setpgid(0, 0);
    }

    // The standard streams: a source among 0..2 that is not already in place moves above
    // them first, so that no dup2 overwrites a source still to be used.
    if (report < kStandardStreams) report = fcntl(report, F_DUPFD_CLOEXEC, kStandardStreams);
    int sources[kStandardStreams] = {o.input, o.output, o.errors};
    for (int i = 0; i < kStandardStreams; ++i) {
        if (sources[i] == kNullStream) sources[i] = null;
        if (sources[i] >= 0 && sources[i] < kStandardStreams && sources[i] != i) {
            sources[i] = fcntl(sources[i], F_DUPFD_CLOEXEC, kStandardStreams);
            if (sources[i] < 0) failChild(report, errno);
        }
    }
    for (int i = 0; i < kStandardStreams; ++i) {
        if (sources[i] == i) {
            fcntl(i, F_SETFD, 0);
        } else if (sources[i] >= 0 && dup2(sources[i], i) < 0) {
            failChild(report, errno);
        }
    }
    if (o.closeOtherFds) {
        // Everything from 3 up but the kept descriptors and the report; a program to run keeps
        // its descriptors until it runs (the program's own descriptor among them).
        const bool onExec = o.childMain == nullptr;
        unsigned from = kStandardStreams;
        bool reportSkipped = false;
        auto skip = [&](int fd) {
            if (fd < kStandardStreams || static_cast<unsigned>(fd) < from) return;
            if (static_cast<unsigned>(fd) > from)
                closeRange(from, static_cast<unsigned>(fd) - 1, onExec);
            from = static_cast<unsigned>(fd) + 1;
        };
        for (int fd : keep_) {
            if (!reportSkipped && report < fd) {
                skip(report);
                reportSkipped = true;
            }
            skip(fd);
        }
        if (!reportSkipped) skip(report);
        closeRange(from, ~0u, onExec);
    }
    for (int fd : keep_) {
        if (fd != o.programFd) fcntl(fd, F_SETFD, 0);
    }

    if (o.maxFileBytes > 0) {
        const rlimit most{static_cast<rlim_t>(o.maxFileBytes), static_cast<rlim_t>(o.maxFileBytes)};
        if (setrlimit(RLIMIT_FSIZE, &most) != 0) failChild(report, errno);
    }
    if (o.umask >= 0) ::umask(static_cast<mode_t>(o.umask));
    errno = 0;
    if (o.account && !switchToAccount(*o.account, o.keepBindCapability))
        failChild(report, errno ? errno : EPERM);
    if (!o.folder.empty() && chdir(o.folder.c_str()) != 0) failChild(report, errno);
    if (o.childMain) {
        ::close(report);
        o.childMain(o.childContext);
        _exit(0);
    }
    char* const* env = o.env ? envp_.data() : environ;
    if (o.programFd >= 0) {
        fexecve(o.programFd, argv_.data(), env);
    } else {
        execve(program_.c_str(), argv_.data(), env);
    }
    failChild(report, errno);
}

int ProcessStart::start(Process* child) const {
    if (child) *child = Process();
    const SpawnOptions& o = options_;
    if (!o.childMain && (o.args.empty() || program_.empty())) return ENOENT;
    if (!keep_.empty() && keep_.front() < kStandardStreams) return EINVAL;
    if (spawn_) return startSpawned(child);
    UniqueFd null;
    if (o.input == kNullStream || o.output == kNullStream || o.errors == kNullStream) {
        null.reset(::open("/dev/null", O_RDWR | O_CLOEXEC));
        if (!null.valid()) return errno;
    }
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return errno;
    UniqueFd reportRead(ends[0]), reportWrite(ends[1]);
    const pid_t pid = fork();
    if (pid < 0) return errno;
    if (pid == 0) {
        if (o.detached) {
            // The middle process: a session of its own, then the child, then it ends, so the
            // child is nobody's but init's. No destructor runs here.
            setsid();
            const pid_t inner = fork();
            if (inner < 0) failChild(reportWrite.get(), errno);
            if (inner > 0) _exit(0);
        }
        becomeChild(reportWrite.get(), null.get());
    }
    reportWrite.reset();
    UniqueFd handle;
    if (const int error = watchChild(pid, handle); error != 0) return error;
    Process started(pid, std::move(handle));
    // The report's pipe closes when the program runs (or the function starts); an error number
    // arrives when a step before failed.
    int error = 0;
    ssize_t got;
    do {
        got = ::read(reportRead.get(), &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    const bool failed = got == static_cast<ssize_t>(sizeof error);
    if (failed && error == 0) error = ECHILD;
    if (failed && o.keepFailedChild && !o.detached && child) {
        *child = std::move(started);
        return error;
    }
    if (o.detached || failed) {
        // The middle process, or a child that could not run its program, ends at once.
        started.wait(-1);
        return failed ? error : 0;
    }
    if (child) *child = std::move(started);
    return 0;
}

int spawnProcess(SpawnOptions options, Process* child) {
    return ProcessStart(std::move(options)).start(child);
}

std::vector<std::string> processEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    return env;
}

std::string findOnPath(const char* program) {
    const char* path = getenv("PATH");
    if (!path || !*path) path = "/usr/local/bin:/usr/bin:/bin";
    std::string folders(path);
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        std::string candidate = end > start ? folders.substr(start, end - start) : ".";
        candidate += '/';
        candidate += program;
        struct stat st {};
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return {};
}

std::optional<int> exitCodeOf(int waitStatus) {
    if (waitStatus < 0 || !WIFEXITED(waitStatus)) return std::nullopt;
    return WEXITSTATUS(waitStatus);
}

std::optional<int> killingSignalOf(int waitStatus) {
    if (waitStatus < 0 || !WIFSIGNALED(waitStatus)) return std::nullopt;
    return WTERMSIG(waitStatus);
}

std::string describeWaitStatus(int waitStatus) {
    if (waitStatus < 0) return "ended in a way that is not known";
    if (const auto code = exitCodeOf(waitStatus))
        return "exited with status " + std::to_string(*code);
    if (const auto signal = killingSignalOf(waitStatus)) {
        const char* name = strsignal(*signal);
        return "was killed by signal " + std::to_string(*signal) +
               (name ? std::string(" (") + name + ")" : std::string());
    }
    return "ended with wait status " + std::to_string(waitStatus);
}

UniqueFd sealedProgramCopy(const std::string& name, std::span<const uint8_t> bytes) {
    UniqueFd fd(memfd_create(name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!fd.valid() || writeAll(fd.get(), bytes) != FdResult::Done) return {};
    if (fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
        return {};
    return fd;
}

bool ChildPipe::open(int bytes) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    read.reset(fds[0]);
    write.reset(fds[1]);
    if (bytes > 0) fcntl(read.get(), F_SETPIPE_SZ, bytes);
    return true;
}

size_t bytesInPipe(int fd) {
    int waiting = 0;
    if (ioctl(fd, FIONREAD, &waiting) != 0 || waiting <= 0) return 0;
    return static_cast<size_t>(waiting);
}

}  // namespace aircaster
