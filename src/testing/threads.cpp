/*
 * Looks at threads and processes through system calls and the text files under /proc, and sends
 * signals. A thread or process that is already gone reads as empty text, so the /proc readers give
 * no match or an empty result instead of failing.
 */
#include "testing/threads.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "testing/files.h"
#include "testing/wait_until.h"

namespace aircaster::testing {

int currentThreadId() {
    return static_cast<int>(syscall(SYS_gettid));
}

int currentThreadNiceValue() {
    // On Linux this call accepts a thread id and answers for that thread alone.
    return getpriority(PRIO_PROCESS, static_cast<id_t>(currentThreadId()));
}

int processNiceValue() {
    return getpriority(PRIO_PROCESS, 0);
}

bool startThreadTakingSignals() {
    // Nothing is written to this pipe and neither end is closed: closing the write end would make
    // poll report a hang-up and end the thread.
    int wake[2];
    if (pipe(wake) != 0) return false;
    std::thread other([read = wake[0]] {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_UNBLOCK, &all, nullptr);
        pollfd wait{read, POLLIN, 0};
        // A timeout gives 0 and an interrupting signal gives -1; both go round again.
        while (poll(&wait, 1, 100) <= 0) {
        }
    });
    other.detach();
    return true;
}

void signalThisProcess(int signal) {
    kill(getpid(), signal);
}

bool waitUntilSleeping(int tid, int limitMs) {
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
    return waitUntil(
        [&] {
            // The state follows the name, which is in parentheses and may hold any byte.
            const std::string stat = readText(path);
            // The last parenthesis is the one that closes the name. For "41 (a) b) S 1" it is at
            // 8, so index 10 holds the state S; the first one, at 5, would lead to the b of the
            // name.
            const size_t close = stat.rfind(')');
            return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S';
        },
        limitMs, 1);
}

bool signalProcess(int pid, int signal) {
    return kill(pid, signal) == 0;
}

bool processExists(int pid) {
    // Signal 0 delivers nothing; the kernel only checks that the process could be signalled.
    return kill(pid, 0) == 0;
}

std::vector<int> childProcesses() {
    std::vector<int> children;
    std::error_code ignored;
    // The kernel lists children under the thread that started them, so every thread's list has to
    // be read.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ignored)) {
        std::istringstream listed(readText(task.path().string() + "/children"));
        int pid;
        while (listed >> pid) children.push_back(pid);
    }
    return children;
}

std::string commandLineOf(int pid) {
    std::string line = readText("/proc/" + std::to_string(pid) + "/cmdline");
    // Each argument ends in a zero byte, so "sh", "-c" first becomes "sh -c " and the trailing
    // space is then dropped.
    for (char& c : line) {
        if (c == '\0') c = ' ';
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

}  // namespace aircaster::testing
