#pragma once
// The system account a service runs as: looking it up, creating it, and switching a freshly
// started child process to it before it runs the service's program.
#include <optional>
#include <string>
#include <vector>

#include "platform/account_ids.h"

namespace aircaster {

struct SystemAccount {
    UserId uid = 0;
    GroupId gid = 0;
    std::string home;
    std::vector<GroupId> groups;  // every group of the user, its own included
};

std::optional<SystemAccount> lookupAccount(const std::string& name);
std::optional<GroupId> lookupGroup(const std::string& name);
// The name of group `group`; none when the system has no entry for it.
std::optional<std::string> groupName(GroupId group);

// Creates the system group `name` and the system user `name` in it when they are missing (no
// login shell, home `home`, not created), and puts the user into `extraGroup` when it exists
// and the user is not a member yet. Needs root; false when anything could not be done.
bool ensureSystemAccount(const std::string& name, const std::string& extraGroup,
                         const std::string& home, const std::string& comment);

// Turns the calling process into `account`: its groups, then its user, keeping only the
// right to bind ports below 1024 when `keepBindCapability` is set (as an ambient capability,
// so it survives the exec of the program). Uses system calls only, so a child may call it
// between fork and exec. False when a step was refused.
bool switchToAccount(const SystemAccount& account, bool keepBindCapability);

// Whether `account` may run the program at `path` (every folder on the way open to it); asked
// in a child process switched to the account. Needs root.
bool accountCanExecute(const SystemAccount& account, const std::string& path);

// Whether the process may bind ports below 1024 (root, or that capability in effect).
bool canBindLowPorts();

}  // namespace aircaster
