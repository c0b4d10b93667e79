/*
 * Looks up accounts and groups in the system's database, creates missing ones by running the
 * system's account tools, and moves a process over to an account. A looked-up account carries the
 * ids and group list that the switch later applies, so the switch itself needs no database lookup.
 * The check for an executable program starts a child under the account and reads the answer from
 * its exit code.
 */
#include "platform/system_account.h"

#include <grp.h>
#include <linux/capability.h>
#include <poll.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <type_traits>

#include "platform/process.h"
#include "platform/run_command.h"

namespace aircaster {

// The group list goes to getgrouplist and setgroups as a plain array of gid_t, so the header's own
// id types must be exactly the system's.
static_assert(std::is_same_v<UserId, uid_t> && std::is_same_v<GroupId, gid_t>);

namespace {

constexpr size_t kEntryBuffer = 16384;
constexpr int kMaxGroups = 256;
constexpr const char* kGroupAdd = "/usr/sbin/groupadd";
constexpr const char* kUserAdd = "/usr/sbin/useradd";
constexpr const char* kUserMod = "/usr/sbin/usermod";
constexpr const char* kNoLogin = "/usr/sbin/nologin";
constexpr int kAccountAttempts = 10;
constexpr int kAccountRetryMs = 200;

// Looks both names up afresh, so it sees a membership that a command has just added. An unknown
// user or group counts as not a member.
bool isMember(const std::string& user, const std::string& group) {
    auto account = lookupAccount(user);
    auto gid = lookupGroup(group);
    if (!account || !gid) return false;
    for (gid_t g : account->groups) {
        if (g == *gid) return true;
    }
    return false;
}

// Replaces all three capability sets of the calling thread: whatever is not set in `data` is
// dropped.
bool setCapabilities(bool keepBind) {
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (keepBind) {
        // The sets are split into 32-bit words. CAP_NET_BIND_SERVICE is 10, so this gives word 0
        // and bit 1 << 10, which is 0x400.
        unsigned word = CAP_NET_BIND_SERVICE / 32;
        unsigned bit = 1u << (CAP_NET_BIND_SERVICE % 32);
        data[word].effective = data[word].permitted = data[word].inheritable = bit;
    }
    if (syscall(SYS_capset, &header, data) != 0) return false;
    if (!keepBind) return true;
    // The kernel raises an ambient capability only if it is already both permitted and
    // inheritable, so this has to follow the capset.
    return prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_NET_BIND_SERVICE, 0, 0) == 0;
}

}  // namespace

std::optional<SystemAccount> lookupAccount(const std::string& name) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(kEntryBuffer);
    // A missing name is not an error for getpwnam_r: it returns 0 and leaves `found` null. Both
    // cases give no account.
    if (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
        return std::nullopt;
    }
    SystemAccount account;
    account.uid = entry.pw_uid;
    account.gid = entry.pw_gid;
    // The strings of `entry` point into `buffer`, so the home folder is copied before that goes
    // away.
    account.home = entry.pw_dir ? entry.pw_dir : "";
    int count = kMaxGroups;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    // When the list does not fit, `count` comes back as the size needed, not the number stored.
    // Setting it to 0 drops the partial list, and the primary group alone is used below.
    if (getgrouplist(name.c_str(), entry.pw_gid, groups.data(), &count) < 0) count = 0;
    groups.resize(static_cast<size_t>(count));
    if (groups.empty()) groups.push_back(entry.pw_gid);
    account.groups = std::move(groups);
    return account;
}

std::optional<gid_t> lookupGroup(const std::string& name) {
    group entry{};
    group* found = nullptr;
    std::vector<char> buffer(kEntryBuffer);
    if (getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
        return std::nullopt;
    }
    return entry.gr_gid;
}

std::optional<std::string> groupName(GroupId id) {
    group entry{};
    group* found = nullptr;
    // A group with many members needs a larger buffer for its member list.
    for (size_t size = kEntryBuffer; size <= 64 * kEntryBuffer; size *= 2) {
        std::vector<char> buffer(size);
        const int error = getgrgid_r(id, &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means only that the buffer was too small. The size doubles from 16384 up to
        // 1048576, seven tries in all, before the group counts as not found.
        if (error == ERANGE) continue;
        if (error != 0 || !found) return std::nullopt;
        return std::string(entry.gr_name);
    }
    return std::nullopt;
}

bool ensureSystemAccount(const std::string& name, const std::string& extraGroup,
                         const std::string& home, const std::string& comment) {
    // Another process may be making the same account at the same moment (the account
    // database is locked while it does): a failed step is tried again once it has finished.
    for (int attempt = 0; attempt < kAccountAttempts; ++attempt) {
        // Used as a plain sleep. Ten attempts have nine pauses of 200 ms, 1.8 seconds besides the
        // commands' own time. Each attempt looks everything up again, so steps already done are
        // skipped.
        if (attempt > 0) poll(nullptr, 0, kAccountRetryMs);
        // The group comes first because useradd's --gid below needs it to exist.
        if (!lookupGroup(name) && runCommand({kGroupAdd, "--system", name}) != 0) continue;
        // An extra group that the system lacks is left out and is no failure.
        bool haveExtra = !extraGroup.empty() && lookupGroup(extraGroup).has_value();
        if (!lookupAccount(name)) {
            std::vector<std::string> args = {kUserAdd,           "--system",  "--gid",   name,
                                             "--home-dir",       home,        "--shell", kNoLogin,
                                             "--no-create-home", "--comment", comment};
            if (haveExtra) {
                args.push_back("--groups");
                args.push_back(extraGroup);
            }
            args.push_back(name);
            if (runCommand(args) != 0) continue;
        }
        // A user just created with --groups is already a member, so this serves an account that
        // existed before. Without --append, usermod would take the user out of its other extra
        // groups.
        if (haveExtra && !isMember(name, extraGroup) &&
            runCommand({kUserMod, "--append", "--groups", extraGroup, name}) != 0) {
            continue;
        }
        if (lookupAccount(name)) return true;
    }
    return false;
}

bool switchToAccount(const SystemAccount& account, bool keepBindCapability) {
    // The groups must change while the process is still root: after setresuid it may no longer set
    // them. A failure part way undoes nothing, so the caller must not carry on as if unchanged.
    if (setgroups(account.groups.size(), account.groups.data()) != 0) return false;
    if (setresgid(account.gid, account.gid, account.gid) != 0) return false;
    // Keep the permitted capabilities across the change of user, then narrow them to the one.
    if (keepBindCapability && prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0) return false;
    if (setresuid(account.uid, account.uid, account.uid) != 0) return false;
    // Even with PR_SET_KEEPCAPS, leaving root clears the effective set; only the permitted one
    // stays. This makes the bind right effective again and gives up the rest.
    if (keepBindCapability && !setCapabilities(true)) return false;
    return true;
}

bool accountCanExecute(const SystemAccount& account, const std::string& path) {
    // Asked by a child that has become the account (a refused switch fails its start).
    SpawnOptions options;
    options.account = &account;
    options.childMain = [](void* program) {
        // access() checks the real user id, which the switch has changed too. _exit skips the exit
        // handlers and buffered output copied from the parent.
        _exit(access(static_cast<const char*>(program), X_OK) == 0 ? 0 : 1);
    };
    options.childContext = const_cast<char*>(path.c_str());
    Process child;
    if (spawnProcess(std::move(options), &child) != 0) return false;
    int status = -1;
    return child.wait(-1, &status) == ProcessWait::Ended && exitCodeOf(status) == 0;
}

bool canBindLowPorts() {
    if (geteuid() == 0) return true;
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    // Looks at the effective set, so a capability that is merely permitted does not count.
    return (data[CAP_NET_BIND_SERVICE / 32].effective & (1u << (CAP_NET_BIND_SERVICE % 32))) != 0;
}

}  // namespace aircaster
