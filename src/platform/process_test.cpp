/*
 * Starts real children, mostly /bin/sh scripts, and judges the process code by what they print,
 * how they end and which process numbers remain. A helper builds the start options, and runToEnd()
 * carries a start through to captured text and a wait status; tests that must signal, leave or
 * time a child call spawnProcess() and hold the handle themselves. The tests act on the state of
 * the test process itself, its children, descriptors and signal settings, so what one of them
 * changes or leaves behind can reach the next.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fd_io.h"
#include "testing/temp_folder.h"
#include "testing/wait_until.h"

namespace aircaster {
namespace {

using testing::Clock;
using testing::msSince;
using testing::waitUntil;

// Runs `options` with its standard output (and errors) into a pipe: what it printed, and how
// it ended.
struct Ran {
    // Stays -1 when the pipe could not be made and no start was tried; otherwise it is what
    // spawnProcess() returned.
    int error = -1;
    std::string output;
    // Stays -1 when the child was not reaped, which exitCodeOf() and killingSignalOf() answer with
    // no value.
    int status = -1;
};
Ran runToEnd(SpawnOptions options) {
    Ran ran;
    ChildPipe pipe;
    if (!pipe.open()) return ran;
    options.output = pipe.write.get();
    // Only the default is redirected, so a caller's own choice for errors stands. Both streams
    // then share one pipe, which keeps their text in the order it was written.
    if (options.errors == kNullStream) options.errors = pipe.write.get();
    Process child;
    ran.error = spawnProcess(std::move(options), &child);
    // The child has its own copies by now. While this process held a write end too, the pipe would
    // never come to its end and the read below would not see the child finish.
    pipe.write.reset();
    if (ran.error != 0) return ran;
    FdLimits limits;
    limits.limitMs = 20000;
    readToEnd(pipe.read.get(), ran.output, limits);
    // Waiting comes after reading: a child that prints more than the pipe holds would block in its
    // write and never end if nobody read.
    child.wait(20000, &ran.status);
    return ran;
}

SpawnOptions program(std::vector<std::string> args) {
    SpawnOptions options;
    options.args = std::move(args);
    return options;
}

SpawnOptions shell(const std::string& script) {
    return program({"/bin/sh", "-c", script});
}

TEST(Process, TellsHowTheChildEnded) {
    // The shell signals itself through $$, so the child dies by the signal instead of exiting.
    // Exit 3 travels as the wait status 3 << 8 = 768, from which exitCodeOf() takes 3 again;
    // signal 9 travels as plain 9.
    const struct {
        const char* script;
        std::optional<int> exitCode;
        std::optional<int> signal;
        const char* words;
    } cases[] = {
        {"exit 0", 0, std::nullopt, "exited with status 0"},
        {"exit 3", 3, std::nullopt, "exited with status 3"},
        {"kill -9 $$", std::nullopt, SIGKILL, "was killed by signal 9 (Killed)"},
        {"kill -TERM $$", std::nullopt, SIGTERM, "was killed by signal 15 (Terminated)"},
    };
    for (const auto& c : cases) {
        const Ran ran = runToEnd(shell(c.script));
        ASSERT_EQ(ran.error, 0) << c.script;
        EXPECT_EQ(exitCodeOf(ran.status), c.exitCode) << c.script;
        EXPECT_EQ(killingSignalOf(ran.status), c.signal) << c.script;
        EXPECT_EQ(describeWaitStatus(ran.status), c.words) << c.script;
    }
    EXPECT_EQ(describeWaitStatus(-1), "ended in a way that is not known");
}

TEST(Process, AStartThatCannotRunItsProgramFailsWithTheReason) {
    testing::TempFolder folder;
    const std::string plain = folder / "not-a-program";
    // A file made this way has no execute permission, so running it gives EACCES, while a path
    // that does not exist gives ENOENT.
    std::ofstream(plain) << "data";
    SpawnOptions inFolder = shell("true");
    // /bin/sh itself can be run, so the ENOENT of this case comes from the change of folder.
    inFolder.folder = folder / "missing";
    // The constructor finds nothing on PATH and leaves the program's path empty; start() then
    // returns ENOENT before any child exists.
    SpawnOptions unknownName;
    unknownName.args = {"no-such-program-anywhere"};
    unknownName.searchPath = true;
    const struct {
        const char* what;
        SpawnOptions options;
        int error;
    } cases[] = {
        {"a missing program", program({"/no/such/program"}), ENOENT},
        {"a file that is not executable", program({plain}), EACCES},
        {"a name not on PATH", unknownName, ENOENT},
        {"a working folder that is missing", inFolder, ENOENT},
        {"no program at all", SpawnOptions{}, ENOENT},
    };
    for (const auto& c : cases) {
        Process child;
        EXPECT_EQ(spawnProcess(c.options, &child), c.error) << c.what;
        EXPECT_FALSE(child.valid()) << c.what;
        EXPECT_EQ(child.wait(0), ProcessWait::Unknown) << c.what;
    }
    // Kept for a caller that tells of it: a process that existed and ended with 127.
    SpawnOptions kept = program({"/no/such/program"});
    // This also turns the start from posix_spawn to the fork, because posix_spawn reaps its failed
    // child itself and would leave no handle to give.
    kept.keepFailedChild = true;
    Process child;
    EXPECT_EQ(spawnProcess(kept, &child), ENOENT);
    ASSERT_TRUE(child.valid());
    int status = -1;
    EXPECT_EQ(child.wait(10000, &status), ProcessWait::Ended);
    EXPECT_EQ(exitCodeOf(status), 127);
    // None of them is left as a zombie to be reaped.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    // ECHILD means this process has no child at all, running or ended; one still running would
    // have made waitpid return 0. A child left unreaped by an earlier test in the same process
    // would fail this as well.
    EXPECT_EQ(errno, ECHILD);
}

TEST(Process, RunsWithItsArgumentsEnvironmentFolderAndNameOnPath) {
    testing::TempFolder folder;
    // After the script, sh takes the next argument as $0 and the one after as $1, so "name" is not
    // printed and "first word" is, its space showing that arguments are passed unsplit.
    SpawnOptions options = shell("echo \"$1|$X|$(pwd)\"");
    options.args.push_back("name");
    options.args.push_back("first word");
    // The list replaces the whole environment. With no PWD in it the shell works out its folder
    // itself, so the comparison below needs folder.path() to hold no symbolic link.
    options.env = std::vector<std::string>{"X=set here", "PATH=/usr/bin:/bin"};
    options.folder = folder.path();
    const Ran ran = runToEnd(options);
    EXPECT_EQ(ran.output, "first word|set here|" + folder.path() + "\n");
    EXPECT_EQ(exitCodeOf(ran.status), 0);

    // The search uses this process's PATH while the start is made ready; the program still sees
    // plain "echo" as its name.
    SpawnOptions byName;
    byName.args = {"echo", "found"};
    byName.searchPath = true;
    EXPECT_EQ(runToEnd(byName).output, "found\n");
}

TEST(Process, AWaitEndsAtItsLimitAndAChildThatDoesNotEndIsKilled) {
    Process child;
    // With exec the shell becomes the sleep, so the kill below hits the sleeping process itself
    // and leaves no grandchild behind.
    ASSERT_EQ(spawnProcess(shell("exec sleep 60"), &child), 0);
    const auto start = Clock::now();
    EXPECT_EQ(child.wait(300), ProcessWait::Running);
    const long took = msSince(start);
    // The lower bound leaves 10 ms of slack under the limit of 300; the upper one is wide so that
    // a busy machine does not fail the test.
    EXPECT_GE(took, 290);
    EXPECT_LT(took, 3000);
    EXPECT_FALSE(child.hasEnded());
    // Copied now because the wait that reaps the child resets the handle, and pid() gives -1 from
    // then on.
    const int pid = child.pid();
    ASSERT_TRUE(child.kill());
    int status = -1;
    EXPECT_EQ(child.wait(10000, &status), ProcessWait::Ended);
    EXPECT_EQ(killingSignalOf(status), SIGKILL);
    EXPECT_FALSE(child.valid());
    // Reaped: the number names no process of ours any more.
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_FALSE(child.kill());
}

TEST(Process, ASignalGoesThroughTheDescriptorAndAGroupSignalReachesWhatTheChildStarted) {
    // The child starts a grandchild in its session and prints its number.
    ChildPipe pipe;
    ASSERT_TRUE(pipe.open());
    // The child leads the new session, so its id names the group too. A shell run by -c keeps a
    // background job in its own group, which is how killGroup() reaches the sleep; the final wait
    // keeps the shell alive until then.
    SpawnOptions options = shell("sleep 60 & echo $!; wait");
    options.newSession = true;
    options.output = pipe.write.get();
    Process child;
    ASSERT_EQ(spawnProcess(std::move(options), &child), 0);
    pipe.write.reset();
    // Read only up to the newline: the background sleep inherited the write end, so the pipe would
    // not end before the sleep does.
    std::string line;
    char c = 0;
    while (::read(pipe.read.get(), &c, 1) == 1 && c != '\n') line += c;
    const int grandchild = std::stoi(line);
    // The grandchild is not this process's to wait for, but a process descriptor turns readable
    // when it ends. It has to be opened before the kill, while the number still names that
    // process.
    const int watch = static_cast<int>(syscall(SYS_pidfd_open, grandchild, 0));
    ASSERT_GE(watch, 0);
    EXPECT_EQ(getsid(grandchild), child.pid());
    ASSERT_TRUE(child.killGroup());
    int status = -1;
    EXPECT_EQ(child.wait(10000, &status), ProcessWait::Ended);
    EXPECT_EQ(killingSignalOf(status), SIGKILL);
    // The grandchild went with the group.
    EXPECT_EQ(waitReadable(watch, 10000), FdResult::Done);
    ::close(watch);

    Process terminated;
    ASSERT_EQ(spawnProcess(shell("exec sleep 60"), &terminated), 0);
    ASSERT_TRUE(terminated.sendSignal(SIGTERM));
    EXPECT_EQ(terminated.wait(10000, &status), ProcessWait::Ended);
    EXPECT_EQ(killingSignalOf(status), SIGTERM);
}

TEST(Process, AChildLeftRunningIsReapedWhenItEnds) {
    testing::TempFolder folder;
    const std::string go = folder / "go";
    Process child;
    // The child cannot end before the file "go" exists, so leave() is sure to meet one that still
    // runs and must hand it to the reaper thread.
    ASSERT_EQ(spawnProcess(shell("while [ ! -e '" + go + "' ]; do sleep 0.02; done"), &child), 0);
    const int pid = child.pid();
    child.leave();
    EXPECT_FALSE(child.valid());
    // Signal 0 sends nothing and only asks whether the number is in use. A zombie still answers,
    // so the ESRCH awaited below proves that the child was reaped and not merely that it ended.
    EXPECT_EQ(kill(pid, 0), 0);
    std::ofstream(go) << "";
    // Once it has ended it is not left a zombie: its number goes.
    EXPECT_TRUE(waitUntil([&] { return kill(pid, 0) != 0 && errno == ESRCH; }, 10000));
}

TEST(Process, ADetachedChildOutlivesItsStarterAndIsNobodysChildOfOurs) {
    testing::TempFolder folder;
    const std::string facts = folder / "facts";
    // The number is written under another name and then renamed, so "facts" never appears half
    // written. The exec keeps the process number, so the one in the file goes on naming the sleep.
    SpawnOptions options = shell("echo $$ > '" + facts + ".new' && mv '" + facts + ".new' '" +
                                 facts + "'; exec sleep 60");
    options.detached = true;
    Process none;
    ASSERT_EQ(spawnProcess(std::move(options), &none), 0);
    EXPECT_FALSE(none.valid());
    ASSERT_TRUE(waitUntil([&] { return access(facts.c_str(), F_OK) == 0; }, 10000));
    int pid = 0;
    std::ifstream(facts) >> pid;
    ASSERT_GT(pid, 0);
    // Its starter (the middle process) has ended; it runs on, adopted by another process, in
    // a session that is not ours.
    EXPECT_EQ(kill(pid, 0), 0);
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    int parent = -1;
    // Each turn reads the first word of a line and drops the rest, except that the number after
    // "PPid:" is taken first.
    for (std::string text; status >> key;) {
        if (key == "PPid:") status >> parent;
        std::getline(status, text);
    }
    // The adopter may be init or another process that takes in orphans, so only its being someone
    // else is checked.
    EXPECT_GT(parent, 0);
    EXPECT_NE(parent, getpid());
    EXPECT_NE(getsid(pid), getsid(0));
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    // No handle exists for a detached child, so it is ended by its number; otherwise it would
    // sleep on after the test.
    kill(pid, SIGKILL);
    // A detached start of a program that cannot run still fails with the reason.
    SpawnOptions missing;
    missing.args = {"/no/such/program"};
    // The inner child inherits the report pipe through the middle process, so its error number
    // still reaches start() although it is not this process's child.
    missing.detached = true;
    EXPECT_EQ(spawnProcess(std::move(missing)), ENOENT);
}

TEST(Process, DescriptorsOfThisProcessReachTheChildOnlyWhenKept) {
    // Two descriptors of ours at high numbers: one inherited across exec, one close-on-exec.
    const int open = fcntl(STDERR_FILENO, F_DUPFD, 200);
    const int closing = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 210);
    ASSERT_GE(open, 200);
    ASSERT_GE(closing, 210);
    // Keeping a descriptor also clears its close-on-exec mark, so the third case sees "closing".
    // With the others left alone that mark still works, and only "open" gets through.
    const struct {
        const char* what;
        bool closeOthers;
        std::vector<int> keep;
        bool openSeen;
        bool closingSeen;
    } cases[] = {
        {"others closed", true, {}, false, false},
        {"others closed, one kept", true, {open}, true, false},
        {"others closed, a close-on-exec one kept", true, {closing}, false, true},
        {"others left as they are", false, {}, true, false},
    };
    for (const auto& c : cases) {
        // The shell looks up both numbers in its own descriptor table and prints one letter for
        // each, so keeping just "open" gives "y" and then "n".
        SpawnOptions options =
            shell("for n in " + std::to_string(open) + " " + std::to_string(closing) +
                  "; do [ -e /proc/$$/fd/$n ] && echo y || echo n; done");
        options.closeOtherFds = c.closeOthers;
        options.keep = c.keep;
        const Ran ran = runToEnd(options);
        EXPECT_EQ(ran.output,
                  std::string(c.openSeen ? "y" : "n") + "\n" + (c.closingSeen ? "y" : "n") + "\n")
            << c.what;
    }
    // Numbers below 3 belong to the standard streams. The kept list is sorted, so start() looks
    // only at its first entry and refuses before any child is made.
    SpawnOptions low = shell("true");
    low.keep = {STDIN_FILENO};
    EXPECT_EQ(spawnProcess(low), EINVAL);
    ::close(open);
    ::close(closing);
}

TEST(Process, TheChildGetsItsStreamsAndNoSignalBlockedOrIgnored) {
    // What this thread blocks and this process ignores is not the program's, whichever way it
    // is started (a file mode mask makes it a fork).
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    struct sigaction ignore {
    }, before{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGUSR1, &ignore, &before);
    for (const int umask : {-1, 022}) {
        ChildPipe input;
        ASSERT_TRUE(input.open());
        // Three bytes fit in an empty pipe, so this does not block though nobody reads yet.
        // Closing the write end afterwards lets the child meet the end of its input.
        ASSERT_EQ(::write(input.write.get(), "in\n", 3), 3);
        input.write.reset();
        SpawnOptions options = shell(
            "read line; echo \"got $line\"; echo to-errors >&2; exec sed -n "
            "'s/^SigBlk:\\t/blocked /p; s/^SigIgn:\\t/ignored /p' /proc/self/status");
        options.input = input.read.get();
        options.umask = umask;
        const Ran ran = runToEnd(options);
        std::istringstream lines(ran.output);
        std::string got, errors, word;
        std::getline(lines, got);
        std::getline(lines, errors);
        EXPECT_EQ(got, "got in") << umask;
        EXPECT_EQ(errors, "to-errors") << umask;
        // A missing line leaves its mask with all bits set, which fails the check. Bit n - 1
        // stands for signal n, so a leaked SIGUSR2 (12) would show as 0x800 in the blocked mask.
        uint64_t blockedMask = ~0ull, ignoredMask = ~0ull;
        lines >> word >> std::hex >> blockedMask >> word >> ignoredMask;
        EXPECT_EQ(blockedMask, 0u) << ran.output;
        // Signals 32 and 33 are the C library's own: posix_spawn leaves them ignored until
        // the program's C library takes them.
        constexpr uint64_t kLibraryOwn = (1ull << 31) | (1ull << 32);
        EXPECT_EQ(ignoredMask & ~kLibraryOwn, 0u) << ran.output;
    }
    // Both settings belong to the test process and would otherwise last into later tests.
    sigaction(SIGUSR1, &before, nullptr);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    // Standard input from /dev/null when nothing is given.
    EXPECT_EQ(runToEnd(shell("cat; echo end")).output, "end\n");
}

TEST(Process, NoFileTheChildWritesGrowsPastItsLimit) {
    testing::TempFolder folder;
    const std::string out = folder / "out";
    // The shell passes the limit on to head. The write that crosses it is cut at 4096 bytes, and
    // the next one raises SIGXFSZ, which ends head by default.
    SpawnOptions options = shell("head -c 100000 /dev/zero > '" + out + "'");
    options.maxFileBytes = 4096;
    const Ran ran = runToEnd(options);
    // Death by a signal passes too, since an empty exit code also differs from 0.
    EXPECT_NE(exitCodeOf(ran.status), 0);
    struct stat st {};
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 4096);
}

TEST(Process, RunsAProgramFromADescriptor) {
    // A sealed copy of echo in memory, close-on-exec, runs under the name given.
    const int copy = memfd_create("echo-copy", MFD_CLOEXEC);
    ASSERT_GE(copy, 0);
    std::ifstream program("/bin/echo", std::ios::binary);
    std::stringstream bytes;
    bytes << program.rdbuf();
    ASSERT_EQ(writeAll(copy, bytes.str()), FdResult::Done);
    SpawnOptions options;
    options.args = {"copied-echo", "from", "memory"};
    // The descriptor joins the kept list, so closing the others spares it, but it keeps its
    // close-on-exec mark and is gone once the program runs.
    options.programFd = copy;
    const Ran ran = runToEnd(options);
    EXPECT_EQ(ran.error, 0);
    EXPECT_EQ(ran.output, "from memory\n");
    ::close(copy);
}

TEST(Process, RunsAFunctionInTheChildAfterItsSetUp) {
    testing::TempFolder folder;
    SpawnOptions options;
    options.folder = folder.path();
    // A lambda that captures nothing converts to the plain function pointer needed here; its data
    // comes through the context pointer instead. Returning would end the child with 0, so 7 and 99
    // can only come from this _exit.
    options.childMain = [](void* code) {
        // In the folder given: the function sees it as its own.
        _exit(access(".", W_OK) == 0 ? *static_cast<int*>(code) : 99);
    };
    int code = 7;
    // The fork gives the child a copy of this memory, so the pointer stays good there while the
    // variable lives here.
    options.childContext = &code;
    Process child;
    ASSERT_EQ(spawnProcess(options, &child), 0);
    int status = -1;
    EXPECT_EQ(child.wait(10000, &status), ProcessWait::Ended);
    EXPECT_EQ(exitCodeOf(status), 7);
    // A step before the function that fails fails the start, and the function never runs.
    options.folder = folder / "missing";
    // The failed chdir is reported through the pipe before the function's turn comes. The options
    // were passed by value above, so they can be changed and used again.
    EXPECT_EQ(spawnProcess(options, &child), ENOENT);
}

}  // namespace
}  // namespace aircaster
