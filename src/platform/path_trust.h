#pragma once
// Whether a file may be trusted to say which programs run: checked by its owner and mode before
// its contents are believed. An entry is trusted when it is not a link, is owned by root (or by
// the running user when $AIRCASTER_ROOT is set and that user owns the folder it names), and no
// group or other user may write it. A file is trusted when it and the folder that holds it are.
#include <optional>
#include <string>

#include "platform/account_ids.h"

namespace aircaster {

// The file at `path` and the folder that holds it pass the check for the running user. On a
// refusal, `why` (when given) receives a sentence naming the entry and what is wrong with it.
bool isTrustedPath(const std::string& path, std::string* why);
// The same check of one entry only (a file or a folder), not of the folder that holds it.
bool isTrustedEntry(const std::string& path, std::string* why);
// The same checks as seen by the user `user` (for tests and for telling a caller in advance).
bool isTrustedPathFor(const std::string& path, UserId user, std::string* why);
bool isTrustedEntryFor(const std::string& path, UserId user, std::string* why);

// Whether `user` may own what is trusted: root, or the owner of $AIRCASTER_ROOT when it is set.
// On false, `why` receives the reason.
bool mayOwnTrustedFiles(UserId user, std::string* why);

// The file at `path` and the folder that holds it belong to the running user alone: owned by
// it, not links, writable by no group or others. For files a user keeps for its own processes.
bool isOwnPath(const std::string& path, std::string* why);

// Reads a file that passes isTrustedPath, checking the opened descriptors rather than the names
// so that nothing can be swapped in between; nullopt with `why` set when it is missing (errno
// ENOENT in `*missing` is then true) or refused.
std::optional<std::string> readTrustedFile(const std::string& path, std::string* why,
                                           bool* missing = nullptr);

}  // namespace aircaster
