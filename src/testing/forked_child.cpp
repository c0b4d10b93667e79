/*
 * Forks copies of the test process, runs a function in each and brings back its exit status or,
 * through a pipe, its text. Children leave with _exit, so the exit handlers and static destructors
 * inherited from the parent do not run a second time.
 */
#include "testing/forked_child.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/fd_io.h"
#include "platform/process.h"

namespace aircaster::testing {

namespace {

// A signal that interrupts the wait only restarts it. A child killed by a signal has no exit
// status and gives -1.
int waitForExit(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

ForkedChild::ForkedChild(const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t child = fork();
    // _exit does not flush stdio, so a body that prints through a buffer must flush it itself.
    // Only the low eight bits of the result reach the parent: 256 arrives as 0.
    if (child == 0) _exit(body());
    pid_ = child;
}

int ForkedChild::wait() {
    if (pid_ <= 0) return -1;
    const int status = waitForExit(pid_);
    // Forgetting the id makes a second wait, or the destructor's, return at once instead of
    // waiting on a number the system may have given to another child.
    pid_ = -1;
    return status;
}

int runForked(const std::function<int()>& body, std::optional<uint32_t> account) {
    std::fflush(nullptr);  // nothing buffered is written twice
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (account && *account != geteuid()) {
            const uid_t id = *account;
            // The order matters: groups go first and the user id last, because giving up root's
            // user id also gives up the right to change the others.
            if (setgroups(0, nullptr) != 0 || setresgid(id, id, id) != 0 ||
                setresuid(id, id, id) != 0)
                _exit(kCouldNotBecomeAccount);
        }
        _exit(body());
    }
    return waitForExit(child);
}

std::string textFromForked(const std::function<std::string()>& body) {
    ChildPipe pipe;
    if (!pipe.open()) return "<no pipe>";
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return "<no child>";
    if (child == 0) {
        pipe.read.reset();
        const std::string text = body();
        _exit(writeAll(pipe.write.get(), text) == FdResult::Done ? 0 : 1);
    }
    // The pipe ends only when every write end is closed, so readToEnd would not finish while the
    // parent kept its own.
    pipe.write.reset();
    std::string out;
    // Reading comes before waiting: a text larger than the pipe holds would block the child in its
    // write while the parent waited for it to exit.
    readToEnd(pipe.read.get(), out);
    waitForExit(child);
    return out;
}

}  // namespace aircaster::testing
