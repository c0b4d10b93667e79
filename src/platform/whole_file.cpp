#include "platform/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fd_io.h"
#include "platform/folder_tree.h"
#include "platform/safe_file.h"
#include "platform/unique_fd.h"

namespace aircaster {

std::optional<std::string> readWholeFile(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    std::string text;
    if (readToEnd(fd.get(), text) != FdResult::Done) return std::nullopt;
    return text;
}

int replaceFile(const std::string& path, const std::string& text, unsigned mode, ReplaceSync sync) {
    // A fresh name made exclusively, so neither another writer nor a link planted in the folder
    // decides which file is written.
    const std::string folder = parentFolder(path);
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::optional<TempFile> temp = createTempFileIn(folder, name + ".tmp.", mode);
    if (!temp) return errno ? errno : EIO;
    const int error = writeAll(temp->fd.get(), text) == FdResult::Done ? 0 : errno;
    if (error) {
        if (stillLinkedAt(temp->fd.get(), temp->path)) unlink(temp->path.c_str());
        return error;
    }
    if (const int failed = publishFile(temp->fd.get(), temp->path, path); failed != 0) {
        return failed;
    }
    if (sync == ReplaceSync::FileAndFolder) {
        // Best effort: the file is in place already; a folder that cannot be opened or synced
        // only loses the guarantee for a crash.
        UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.valid()) ::fsync(dir.get());
    }
    return 0;
}

}  // namespace aircaster
