#pragma once
// Files made in folders that other users may write to. Nothing here follows a symbolic link at
// the name it creates or replaces: a new file is made exclusively, under a name nobody can
// guess in advance, and put in place by rename, which replaces a link rather than writing
// through it.
#include <optional>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace aircaster {

struct TempFile {
    UniqueFd fd;
    std::string path;
};

// A new file with a fresh unpredictable name "<prefix>XXXXXX" in `folder`, open for reading and
// writing, with exactly `mode` whatever the file-mode mask. Made with
// O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC; nullopt on failure (errno kept).
std::optional<TempFile> createTempFileIn(const std::string& folder, std::string_view prefix,
                                         unsigned mode);

// Creates `path` only when nothing is there, not even a dangling link, open for reading and
// writing with exactly `mode`; an invalid descriptor on failure (errno kept).
UniqueFd createExclusiveFile(const std::string& path, unsigned mode);

// fsync(fd) then rename(tempPath, target): replaces the target atomically; a link at target is
// replaced, never followed. Refused (ESTALE) when tempPath is no longer the file open as `fd`,
// so a file swapped in under the temporary name is never published. 0 or the error number; on
// failure the temporary name is removed when it is still ours.
int publishFile(int fd, const std::string& tempPath, const std::string& target);

// Whether the open file is the one linked at `path` now (a link there is not followed).
bool stillLinkedAt(int fd, const std::string& path);

}  // namespace aircaster
