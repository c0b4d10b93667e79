#pragma once
// Work done with the rights of another user: in a child process switched to that user's
// account, so that whatever a path the user controls points to (a link in the user's own
// folders), the work reaches no further than that user could reach alone.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/account_ids.h"
#include "platform/system_account.h"

namespace aircaster {

// The effective user of this process.
UserId effectiveUser();

// The name of the user with the id `uid`, or none.
std::optional<std::string> accountName(UserId uid);

// Whether `folder` is a folder (reached by its path, links followed) owned by `uid`.
bool isFolderOwnedBy(const std::string& folder, UserId uid);

// Runs `task` in a child process switched to `account` and waits for it; the task's result,
// false when the child could not be made or switched. The task runs in a copy of this process
// made by fork, so it should do file work only (no threads, no locks other threads may hold).
bool runAsAccount(const SystemAccount& account, const std::function<bool()>& task);

// Starts `program` with `args` (argument 0 included) as `account`, in a session of its own,
// with exactly `environment` ("NAME=value" lines) and in the folder `folder`, and does not
// wait for it: it is started through a short-lived child, so it never becomes a child of this
// process. False when it could not be started.
bool startAsAccount(const SystemAccount& account, const std::string& program,
                    const std::vector<std::string>& args,
                    const std::vector<std::string>& environment, const std::string& folder);

}  // namespace aircaster
