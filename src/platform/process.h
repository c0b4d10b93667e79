#pragma once
// Child processes: the one way this system starts a program (or a function of its own in a
// new process), and a handle on the child that waits with a time limit, signals and reaps
// through a process descriptor, so a number reused by another process is never hit.
//
// A start that posix_spawn can make (streams, session, folder, signals, other descriptors
// closed) is made by it, so its cost does not grow with this process's memory. Any other
// (a file size limit, a mode mask, an account, a program from a descriptor, a function, a
// detached child) forks: the child does only system calls until it runs the program, and
// reports a step that failed (a program that cannot be run, an account that cannot be taken)
// through a pipe. Either way a program that cannot be run fails the start with its error
// instead of leaving a child that ends at once. Every child starts with no signal blocked or
// ignored (but the C library's own two, which posix_spawn leaves ignored until the program's
// C library takes them) and, unless told otherwise, with no descriptor of this process but
// its three standard ones.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unique_fd.h"

namespace aircaster {

struct SystemAccount;

// What a child's standard input, output or error is, besides a descriptor of this process.
inline constexpr int kInheritStream = -1;  // the one this process has
inline constexpr int kNullStream = -2;     // /dev/null

struct SpawnOptions {
    // The program and its arguments. args[0] is a path; one without a slash is looked up on
    // PATH (findOnPath) when `searchPath` is set.
    std::vector<std::string> args;
    bool searchPath = false;
    // The path of the program when it is not args[0] (which then only names it).
    std::string program;
    // The environment ("NAME=value"); none: this process's.
    std::optional<std::vector<std::string>> env;
    // The working folder, taken after the account; empty: this process's.
    std::string folder;
    int input = kNullStream;
    int output = kNullStream;
    int errors = kNullStream;
    // Every descriptor but the three standard ones and `keep` (3 and up, kept by number) is
    // closed in the child.
    bool closeOtherFds = true;
    std::vector<int> keep;
    // A session of its own (and so its own process group, and no terminal), or only a
    // process group of its own.
    bool newSession = false;
    bool newProcessGroup = false;
    // Started through a middle process in a new session that ends at once: the child is
    // adopted by init, never becomes this process's zombie, and no handle is given.
    bool detached = false;
    // No file the child writes may grow past this (RLIMIT_FSIZE); 0: no such limit.
    int64_t maxFileBytes = 0;
    // The file mode mask; negative: this process's.
    int umask = -1;
    // The account the child becomes before it runs the program, keeping only the right to
    // bind low ports when `keepBindCapability` is set.
    const SystemAccount* account = nullptr;
    bool keepBindCapability = false;
    // The program is run from this descriptor (a sealed copy in memory, say) rather than
    // from args[0], which then only names it.
    int programFd = -1;
    // A start that fails once the child exists still gives its handle (the child ends with
    // status 127 at once), for a caller that tells of every process it started.
    bool keepFailedChild = false;
    // Instead of a program, the child runs this function (with system calls only: it runs
    // between fork and nothing) and ends with _exit (0 when it returns). Its start is made
    // once everything before it was done.
    void (*childMain)(void* context) = nullptr;
    void* childContext = nullptr;
};

// How wait() found the child: it ended (and was reaped), it still runs, or there is none to
// wait for (never started, already reaped, or reaped elsewhere).
enum class ProcessWait : uint8_t { Ended, Running, Unknown };

// A started child, held by its process descriptor until it is reaped. A handle that goes away
// before that reaps a child that has ended, and leaves one that still runs to a thread that
// reaps it when it ends, so no child stays a zombie.
class Process {
public:
    Process() = default;
    ~Process();
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Whether there is a child not yet reaped.
    bool valid() const { return pid_ > 0; }
    // Its process id; -1 when there is none.
    int pid() const { return pid_; }
    // Its process descriptor, readable once it has ended (to poll beside other descriptors);
    // -1 when there is none.
    int handle() const { return handle_.get(); }

    // Waits at most `limitMs` (negative: no limit) for the child to end. An ended child is
    // reaped and `waitStatus`, when given, gets its wait status (see describeWaitStatus);
    // otherwise it is left as it is.
    ProcessWait wait(int limitMs, int* waitStatus = nullptr);
    // Whether it has ended (without reaping it).
    bool hasEnded() const;
    // Sends `signal` to the child through its descriptor; false when there is no child or it
    // could not be sent.
    bool sendSignal(int signal);
    // Sends `signal` to the process group the child leads (started with a session or a group
    // of its own): until the child is reaped, its id names that group and no other.
    bool signalGroup(int signal);
    // SIGKILL to the child, or to its whole group.
    bool kill();
    bool killGroup();
    // Leaves the child to end by itself: a thread reaps it then. The handle becomes empty.
    void leave();

private:
    friend class ProcessStart;
    Process(int pid, UniqueFd handle) : pid_(pid), handle_(std::move(handle)) {}
    void reset();

    int pid_ = -1;
    UniqueFd handle_;
};

// A start made ready: the lists and paths a start needs are built here, so that start() does
// only system calls and may itself run in a process just forked (a keeper that starts the
// program it keeps).
class ProcessStart {
public:
    explicit ProcessStart(SpawnOptions options);
    ~ProcessStart();
    ProcessStart(const ProcessStart&) = delete;
    ProcessStart& operator=(const ProcessStart&) = delete;

    // Starts the child: 0, with the handle in `child` (when given; none for a detached start),
    // or the error number of the step that failed (with the handle only for keepFailedChild).
    int start(Process* child = nullptr) const;

private:
    // The child's side of start(): its signals, session, descriptors, limits and account, then
    // the program. Reports the error of a step that failed on `report` and ends.
    [[noreturn]] void becomeChild(int report, int null) const;
    // A start that needs nothing but what posix_spawn does (the streams, the session, the
    // folder, the signals, closing the other descriptors) is made by it: the child shares this
    // process's memory until it runs the program, so a large process starts it as fast as a
    // small one. Made ready here; true when that is the way.
    bool prepareSpawn();
    int startSpawned(Process* child) const;

    struct SpawnActions;

    SpawnOptions options_;
    std::string program_;  // the path run (empty: not found on PATH)
    std::vector<char*> argv_;
    std::vector<char*> envp_;
    std::vector<int> keep_;                // sorted
    std::unique_ptr<SpawnActions> spawn_;  // the posix_spawn way, when it is taken
};

// Starts a child in one step: 0 or the error number (see ProcessStart::start).
int spawnProcess(SpawnOptions options, Process* child = nullptr);

// This process's environment, "NAME=value" each.
std::vector<std::string> processEnvironment();

// The full path of `program` found on PATH (a regular, executable file), or empty.
std::string findOnPath(const char* program);

// What a wait status says: the exit code of a child that exited, the signal that killed one.
std::optional<int> exitCodeOf(int waitStatus);
std::optional<int> killingSignalOf(int waitStatus);
// A wait status in words: "exited with status 3", "was killed by signal 9 (Killed)".
std::string describeWaitStatus(int waitStatus);

// A sealed copy of `bytes` in memory, close-on-exec, to run with SpawnOptions::programFd: what
// is run can no longer change, whoever else holds it. Invalid (errno kept) when it cannot be
// made.
UniqueFd sealedProgramCopy(const std::string& name, std::span<const uint8_t> bytes);

// A pipe whose two ends are close-on-exec, for a child's standard input, output or error;
// `bytes` > 0 asks for that capacity. False when it cannot be made.
struct ChildPipe {
    UniqueFd read;
    UniqueFd write;
    bool open(int bytes = 0);
};
// The bytes waiting to be read in the pipe `fd`; 0 when none or it cannot be told.
size_t bytesInPipe(int fd);

}  // namespace aircaster
