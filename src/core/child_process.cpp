#include "core/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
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
#include <optional>
#include <system_error>
#include <thread>

#include "platform/thread.h"

extern char** environ;

namespace aircaster {

namespace {

constexpr int kPipeBytes = 65536;
constexpr int kCloseLimitMs = 3000;
constexpr int kRunStepMs = 500;

int openPidFd(pid_t pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

// Waits at most timeoutMs for the child to exit and reaps it: how it ended, Unknown when it
// still runs (or was reaped elsewhere).
ChildEnd waitForExit(pid_t pid, int timeoutMs, int* waitStatus = nullptr) {
    auto reaped = [pid, waitStatus](int options) {
        int status = 0;
        pid_t r;
        do {
            r = waitpid(pid, &status, options);
        } while (r < 0 && errno == EINTR);
        if (r != pid) return r < 0 && errno == ECHILD ? ChildEnd::Unknown : ChildEnd::Running;
        if (waitStatus) *waitStatus = status;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ChildEnd::Succeeded
                                                             : ChildEnd::Failed;
    };
    UniqueFd pidFd(openPidFd(pid));
    if (pidFd.valid()) {
        pollfd fd{pidFd.get(), POLLIN, 0};
        int n;
        do {
            n = poll(&fd, 1, timeoutMs);
        } while (n < 0 && errno == EINTR);
        pidFd.reset();
        if (n <= 0) return ChildEnd::Running;
        return reaped(0);
    }
    // No pidfd support: look every 10 ms.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const ChildEnd e = reaped(WNOHANG);
        if (e != ChildEnd::Running) return e;
        if (std::chrono::steady_clock::now() >= end) return ChildEnd::Running;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A child left running is reaped when it ends by itself, so it never stays a zombie.
void reapInBackground(pid_t pid) {
    std::thread([pid] {
        setCurrentThreadName("child reaper");
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

struct Pipe {
    UniqueFd read;
    UniqueFd write;
    bool open() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        read.reset(fds[0]);
        write.reset(fds[1]);
        fcntl(read.get(), F_SETPIPE_SZ, kPipeBytes);
        return true;
    }
};

// Starts the program of `commandLine` in a session of its own (so it has no terminal),
// with the given descriptors as its standard input, output and error (-1: keep ours,
// -2: /dev/null). Returns the process or -1.
pid_t spawn(std::string_view commandLine, int in, int out, int err) {
    std::vector<std::string> words = splitCommandLine(commandLine);
    if (words.empty() || words[0].empty()) return -1;
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int targets[3] = {in, out, err};
    for (int i = 0; i < 3; ++i) {
        if (targets[i] >= 0) {
            posix_spawn_file_actions_adddup2(&actions, targets[i], i);
        } else if (targets[i] == -2) {
            posix_spawn_file_actions_addopen(&actions, i, "/dev/null", i == 0 ? O_RDONLY : O_WRONLY,
                                             0);
        }
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGHUP);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return rc == 0 ? pid : -1;
}

// Starts the program of `commandLine` like spawn() with /dev/null as its standard input and
// output, and as its standard error unless `errorFd` is given (not negative), and with no file it
// writes able to grow past `maxFileBytes`: the limit is set in the child before the program starts,
// so not one byte escapes it. Only async-signal-safe calls run between fork and exec. Returns the
// process or -1 (also when the program could not be executed: the child reports its exec error
// through a pipe).
pid_t spawnWithFileLimit(std::string_view commandLine, int64_t maxFileBytes, int errorFd) {
    std::vector<std::string> words = splitCommandLine(commandLine);
    if (words.empty() || words[0].empty()) return -1;
    if (words[0].find('/') == std::string::npos) words[0] = findOnPath(words[0].c_str());
    if (words[0].empty()) return -1;
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    UniqueFd null(::open("/dev/null", O_RDWR | O_CLOEXEC));
    int report[2];
    if (!null.valid() || pipe2(report, O_CLOEXEC) != 0) return -1;
    const rlimit most{static_cast<rlim_t>(maxFileBytes), static_cast<rlim_t>(maxFileBytes)};
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        setrlimit(RLIMIT_FSIZE, &most);
        for (int fd = 0; fd < 3; ++fd) dup2(fd == 2 && errorFd >= 0 ? errorFd : null.get(), fd);
        for (int s : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGXFSZ}) ::signal(s, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(argv[0], argv.data(), environ);
        const int error = errno;
        (void)!::write(report[1], &error, sizeof error);
        _exit(127);
    }
    ::close(report[1]);
    UniqueFd reported(report[0]);
    if (pid < 0) return -1;
    int error = 0;
    ssize_t n;
    do {
        n = ::read(reported.get(), &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        // The exec failed: the child has ended.
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return -1;
    }
    return pid;
}

bool startChild(ChildProcess& child, std::string_view commandLine, bool withOutput,
                ErrorTail* errors = nullptr) {
    Pipe input;
    if (!input.open()) return false;
    child.input = std::move(input.write);
    Pipe output;
    if (withOutput) {
        if (!output.open()) return false;
        child.output = std::move(output.read);
    }
    // The child's ends are closed when this returns, whether or not it started.
    const int errorFd = errors && errors->writeEnd() >= 0 ? errors->writeEnd() : -1;
    pid_t pid = spawn(commandLine, input.read.get(), withOutput ? output.write.get() : -1, errorFd);
    if (errors) errors->closeWriteEnd();
    if (pid < 0) return false;
    child.process = pid;
    return true;
}

}  // namespace

ErrorTail::~ErrorTail() {
    write_.reset();
    if (reader_.joinable()) {
        stop_.set();
        reader_.join();
    }
}

bool ErrorTail::open() {
    Pipe pipe;
    if (!stop_.valid() || !pipe.open()) return false;
    read_ = std::move(pipe.read);
    write_ = std::move(pipe.write);
    try {
        reader_ = std::thread([this] {
            setCurrentThreadName("error reader");
            readAll();
        });
    } catch (const std::system_error&) {
        read_.reset();
        write_.reset();
        return false;
    }
    return true;
}

void ErrorTail::readAll() {
    char buffer[1024];
    for (;;) {
        if (waitForFdOrStop(read_.get(), POLLIN, stop_, -1) != WaitResult::Ready) break;
        const ssize_t n = ::read(read_.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::lock_guard lock(mutex_);
        tail_.append(buffer, static_cast<size_t>(n));
        if (tail_.size() > kErrorTailBytes) tail_.erase(0, tail_.size() - kErrorTailBytes);
    }
    std::lock_guard lock(mutex_);
    done_ = true;
    ended_.notify_all();
}

std::string ErrorTail::lastLines(int limitMs) {
    if (!reader_.joinable()) return {};
    std::unique_lock lock(mutex_);
    ended_.wait_for(lock, std::chrono::milliseconds(std::max(limitMs, 0)),
                    [this] { return done_; });
    return shape(tail_);
}

std::string ErrorTail::shape(std::string_view text) {
    // Lines as a terminal would show them: a carriage return starts its line again (the
    // progress redraws of decoders), control sequences and other control characters go.
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
            // A terminal's control sequence (colour, erase) up to its final byte.
            i += 2;
            while (i < text.size() && (text[i] < 0x40 || text[i] > 0x7E)) ++i;
        } else if (c == '\n') {
            lines.emplace_back();
        } else if (c == '\r') {
            lines.back().clear();
        } else if (c == '\t') {
            lines.back() += ' ';
        } else if (byte >= 0x20 && byte != 0x7F) {
            lines.back() += c;
        }
    }
    std::vector<std::string> kept;
    size_t bytes = 0;
    for (auto line = lines.rbegin(); line != lines.rend() && kept.size() < kShownLines; ++line) {
        const size_t first = line->find_first_not_of(' ');
        if (first == std::string::npos) continue;
        std::string trimmed = line->substr(first, line->find_last_not_of(' ') - first + 1);
        if (bytes + trimmed.size() > kShownBytes) {
            if (!kept.empty()) break;
            // One long line is kept by its end, where programs put their reason.
            size_t from = trimmed.size() - (kShownBytes - 3);
            while (from < trimmed.size() &&
                   (static_cast<unsigned char>(trimmed[from]) & 0xC0) == 0x80) {
                ++from;  // not into the middle of a character
            }
            trimmed = "..." + trimmed.substr(from);
        }
        bytes += trimmed.size();
        kept.push_back(std::move(trimmed));
    }
    std::string out;
    for (auto line = kept.rbegin(); line != kept.rend(); ++line) {
        if (!out.empty()) out += '\n';
        out += *line;
    }
    return out;
}

std::string describeWaitStatus(int waitStatus) {
    if (waitStatus < 0) return "ended in a way that is not known";
    if (WIFEXITED(waitStatus))
        return "exited with status " + std::to_string(WEXITSTATUS(waitStatus));
    if (WIFSIGNALED(waitStatus)) {
        const int signal = WTERMSIG(waitStatus);
        const char* name = strsignal(signal);
        return "was killed by signal " + std::to_string(signal) +
               (name ? std::string(" (") + name + ")" : std::string());
    }
    return "ended with wait status " + std::to_string(waitStatus);
}

std::vector<std::string> splitCommandLine(std::string_view line) {
    std::vector<std::string> words;
    size_t i = 0;
    const size_t n = line.size();
    while (i < n) {
        while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= n) break;
        std::string word;
        bool quoted = false;
        while (i < n && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            if (line[i] == '\\') {
                size_t slashes = 0;
                while (i < n && line[i] == '\\') {
                    ++slashes;
                    ++i;
                }
                if (i < n && line[i] == '"') {
                    word.append(slashes / 2, '\\');
                    if (slashes % 2) {
                        word += '"';
                        ++i;
                    }
                    // An even count leaves the quote to the branch below.
                } else {
                    word.append(slashes, '\\');
                }
            } else if (line[i] == '"') {
                if (quoted && i + 1 < n && line[i + 1] == '"') {
                    word += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                word += line[i++];
            }
        }
        words.push_back(std::move(word));
    }
    return words;
}

std::string quoteArgument(std::string_view word) {
    std::string out = "\"";
    size_t slashes = 0;
    for (char c : word) {
        if (c == '\\') {
            ++slashes;
        } else {
            // Backslashes before a quote are doubled and the quote escaped.
            if (c == '"') out.append(slashes + 1, '\\');
            slashes = 0;
        }
        out += c;
    }
    // Backslashes before the closing quote are doubled, so it still closes.
    out.append(slashes, '\\');
    out += '"';
    return out;
}

bool startWithInput(ChildProcess& child, std::string_view commandLine, ErrorTail* errors) {
    return startChild(child, commandLine, false, errors);
}

bool startWithInputOutput(ChildProcess& child, std::string_view commandLine) {
    return startChild(child, commandLine, true);
}

bool writeToChild(int fd, const uint8_t* data, size_t size, const Event* stop, int limitMs) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(limitMs, 0));
    // SIGPIPE is blocked on this thread for the write, and a pending one is taken back.
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    bool ok = true;
    bool broken = false;
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                int waitMs = -1;
                if (limitMs >= 0) {
                    waitMs = static_cast<int>(
                        std::max<int64_t>(std::chrono::ceil<std::chrono::milliseconds>(
                                              deadline - std::chrono::steady_clock::now())
                                              .count(),
                                          0));
                }
                pollfd fds[2] = {{fd, POLLOUT, 0}, {stop ? stop->fd() : -1, POLLIN, 0}};
                int ready = poll(fds, 2, waitMs);
                if ((ready < 0 && errno != EINTR) || (ready == 0 && waitMs >= 0)) {
                    ok = false;  // failed, or full past the limit
                    break;
                }
                if (fds[1].revents != 0) {
                    ok = false;  // stopped: the rest is dropped
                    break;
                }
                continue;
            }
            broken = errno == EPIPE;
            ok = false;
            break;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    if (broken) {
        timespec none{0, 0};
        sigtimedwait(&pipeSignal, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return ok;
}

ChildEnd closeChild(ChildProcess& child, int* waitStatus) {
    if (waitStatus) *waitStatus = -1;
    child.input.reset();
    child.output.reset();
    if (child.process <= 0) return ChildEnd::Unknown;
    const ChildEnd end = waitForExit(child.process, kCloseLimitMs, waitStatus);
    if (end == ChildEnd::Running) reapInBackground(child.process);
    child.process = -1;
    return end;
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

// A middle child starts the program in a new session and exits at once, so the program is
// adopted by init.
bool runDetached(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t middle = fork();
    if (middle < 0) return false;
    if (middle == 0) {
        // Only async-signal-safe calls between fork and exec.
        setsid();
        pid_t program = fork();
        if (program == 0) {
            // The program starts with no signal blocked or ignored by this process.
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            signal(SIGPIPE, SIG_DFL);
            int null = ::open("/dev/null", O_RDONLY);
            if (null >= 0) {
                dup2(null, 0);
                if (null != 0) ::close(null);
            }
            execve(argv[0], argv.data(), environ);
            _exit(127);
        }
        _exit(program < 0 ? 1 : 0);
    }
    int status = 0;
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TaskResult runAndWait(std::string_view commandLine, ProgressPump* pump, int limitMs, bool moveBar,
                      const OutputWatch* watch, RunEnd* end, RunDetails* details) {
    RunEnd why = RunEnd::NotStarted;
    if (end) *end = why;
    int waitStatus = -1;
    if (details) *details = {};
    ErrorTail errors;
    const int errorFd = details && errors.open() ? errors.writeEnd() : -2;
    pid_t pid = watch ? spawnWithFileLimit(commandLine, watch->maxBytes, errorFd)
                      : spawn(commandLine, -2, -2, errorFd);
    errors.closeWriteEnd();
    if (pid < 0) return TaskResult::Failed;
    UniqueFd pidFd(openPidFd(pid));
    double p = 0.97;
    int left = limitMs;
    int64_t outputBytes = -1;
    auto grewAt = std::chrono::steady_clock::now();
    // The output's state after a step: TooLarge or Stalled end the wait.
    auto watchOutput = [&]() -> std::optional<RunEnd> {
        if (!watch) return std::nullopt;
        struct stat st {};
        const int64_t bytes = lstat(watch->path.c_str(), &st) == 0 ? st.st_size : 0;
        if (bytes >= watch->maxBytes) return RunEnd::OutputTooLarge;
        const auto now = std::chrono::steady_clock::now();
        if (bytes > outputBytes) {
            outputBytes = bytes;
            grewAt = now;
        } else if (watch->stallMs > 0 &&
                   now - grewAt >= std::chrono::milliseconds(watch->stallMs)) {
            return RunEnd::OutputStalled;
        }
        return std::nullopt;
    };
    watchOutput();
    why = RunEnd::TimedOut;
    while (left > 0) {
        int step = std::min(kRunStepMs, left);
        bool ended = false;
        if (pidFd.valid() && pump) {
            PumpWait w = pump->waitForHandleWithMessages(pidFd.get(), step);
            if (w == PumpWait::Cancelled) {
                why = RunEnd::Cancelled;
                break;
            }
            ended = w == PumpWait::Done;
        } else if (pidFd.valid()) {
            // Done without reaping, so that the group can still be told apart by its leader.
            ended = pollForHandle(pidFd.get(), -1, step) == PumpWait::Done;
        } else {
            ended = waitForExit(pid, step, &waitStatus) != ChildEnd::Running;
            if (ended) pid = -1;  // reaped
            if (!ended && pump && pump->pumpMessages()) {
                why = RunEnd::Cancelled;
                break;
            }
        }
        if (ended) {
            why = RunEnd::Ended;
            break;
        }
        if (const auto stopped = watchOutput()) {
            why = *stopped;
            break;
        }
        if (pump && moveBar) {
            pump->setProgress(1.0 - p);
            p *= 0.99;
        }
        left -= step;
    }
    pidFd.reset();
    // Whatever is left of the group goes with the leader, which is not yet reaped (a zombie
    // at most), so its number still names this group alone.
    if (pid > 0) {
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
        if (waitForExit(pid, kCloseLimitMs, &waitStatus) == ChildEnd::Running) {
            reapInBackground(pid);
        }
    }
    // A program that ended as its output reached the limit (SIGXFSZ) was stopped by it.
    if (why == RunEnd::Ended && watch && watchOutput() == RunEnd::OutputTooLarge) {
        why = RunEnd::OutputTooLarge;
    }
    if (end) *end = why;
    if (details) {
        // Its status is its own only when it ended by itself; the group is gone by now, so
        // the pipe has no writer left.
        if (why == RunEnd::Ended) details->waitStatus = waitStatus;
        details->errors = errors.lastLines(kCloseLimitMs);
    }
    if (why == RunEnd::Ended) return TaskResult::Done;
    return why == RunEnd::Cancelled ? TaskResult::Cancelled : TaskResult::Failed;
}

}  // namespace aircaster
