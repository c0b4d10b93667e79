#include "platform/account_task.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace aircaster {

namespace {

bool waitForExit(pid_t child, int* code) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    if (!WIFEXITED(status)) return false;
    *code = WEXITSTATUS(status);
    return true;
}

std::vector<char*> pointers(std::vector<std::string>& words) {
    std::vector<char*> out;
    out.reserve(words.size() + 1);
    for (auto& w : words) out.push_back(w.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

uid_t effectiveUser() {
    return geteuid();
}

std::optional<std::string> accountName(uid_t uid) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
        return std::nullopt;
    }
    return std::string(found->pw_name);
}

bool isFolderOwnedBy(const std::string& folder, uid_t uid) {
    struct stat st {};
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid;
}

bool runAsAccount(const SystemAccount& account, const std::function<bool()>& task) {
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        if (!switchToAccount(account, false)) _exit(2);
        _exit(task() ? 0 : 1);
    }
    int code = -1;
    return waitForExit(child, &code) && code == 0;
}

bool startAsAccount(const SystemAccount& account, const std::string& program,
                    const std::vector<std::string>& args,
                    const std::vector<std::string>& environment, const std::string& folder) {
    // Everything the children need is made before the fork.
    std::string path = program;
    std::string where = folder;
    std::vector<std::string> argWords = args;
    std::vector<std::string> envWords = environment;
    std::vector<char*> argv = pointers(argWords);
    std::vector<char*> envp = pointers(envWords);
    // The started program learns whether its exec worked through a close-on-exec pipe.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return false;
    const pid_t first = fork();
    if (first < 0) {
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (first == 0) {
        close(report[0]);
        if (setsid() < 0) _exit(2);
        const pid_t second = fork();
        if (second < 0) _exit(2);
        if (second > 0) _exit(0);
        const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (devNull >= 0) dup2(devNull, STDIN_FILENO);
        char failed = 1;
        if (!switchToAccount(account, false) || chdir(where.c_str()) != 0) {
            (void)!write(report[1], &failed, 1);
            _exit(127);
        }
        execve(path.c_str(), argv.data(), envp.data());
        (void)!write(report[1], &failed, 1);
        _exit(127);
    }
    close(report[1]);
    int code = -1;
    const bool firstEnded = waitForExit(first, &code) && code == 0;
    char byte = 0;
    ssize_t got;
    do {
        got = read(report[0], &byte, 1);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    return firstEnded && got == 0;
}

}  // namespace aircaster
