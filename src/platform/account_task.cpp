/*
 * Looks up users and runs work under another account, either as a function in a forked child whose
 * result is awaited, or as a separate program left to run on its own. Both ways fill a
 * SpawnOptions and leave the switch of account to spawnProcess.
 */
#include "platform/account_task.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/process.h"

namespace aircaster {

uid_t effectiveUser() {
    return geteuid();
}

std::optional<std::string> accountName(uid_t uid) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    // An unknown id returns 0 with a null result, so both are tested. The name points into the
    // buffer and is copied out before that is freed.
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
    // The task sees the descriptors and streams of this process, as a fork leaves them.
    SpawnOptions options;
    options.account = &account;
    options.input = kInheritStream;
    options.output = kInheritStream;
    options.errors = kInheritStream;
    options.closeOtherFds = false;
    options.childMain = [](void* work) {
        // The result travels as the exit code, 0 for true. _exit skips exit handlers and stream
        // flushing, so output buffered before the fork is not written twice.
        _exit((*static_cast<const std::function<bool()>*>(work))() ? 0 : 1);
    };
    // The cast only fits the void pointer; the child reads the task as const again. The pointer
    // stays good because the fork copies the caller's memory.
    options.childContext = const_cast<std::function<bool()>*>(&task);
    Process child;
    if (spawnProcess(std::move(options), &child) != 0) return false;
    int status = -1;
    return child.wait(-1, &status) == ProcessWait::Ended && exitCodeOf(status) == 0;
}

bool startAsAccount(const SystemAccount& account, const std::string& program,
                    const std::vector<std::string>& args,
                    const std::vector<std::string>& environment, const std::string& folder) {
    SpawnOptions options;
    options.program = program;
    options.args = args;
    options.env = environment;
    options.folder = folder;
    options.account = &account;
    options.detached = true;
    options.output = kInheritStream;
    options.errors = kInheritStream;
    return spawnProcess(std::move(options)) == 0;
}

}  // namespace aircaster
