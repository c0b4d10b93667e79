#include "platform/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/folder_tree.h"
#include "platform/safe_file.h"
#include "platform/unique_fd.h"

namespace aircaster {

std::optional<std::string> readWholeFile(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    std::string text;
    char buffer[4096];
    ssize_t got;
    do {
        got = ::read(fd.get(), buffer, sizeof buffer);
        if (got > 0) text.append(buffer, static_cast<size_t>(got));
    } while (got > 0 || (got < 0 && errno == EINTR));
    if (got < 0) return std::nullopt;
    return text;
}

int replaceFile(const std::string& path, const std::string& text, unsigned mode) {
    // A fresh name made exclusively, so neither another writer nor a link planted in the folder
    // decides which file is written.
    const std::string folder = parentFolder(path);
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::optional<TempFile> temp = createTempFileIn(folder, name + ".tmp.", mode);
    if (!temp) return errno ? errno : EIO;
    int error = 0;
    size_t done = 0;
    while (!error && done < text.size()) {
        ssize_t n = ::write(temp->fd.get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
        } else {
            done += static_cast<size_t>(n);
        }
    }
    if (!error) return publishFile(temp->fd.get(), temp->path, path);
    if (stillLinkedAt(temp->fd.get(), temp->path)) unlink(temp->path.c_str());
    return error;
}

}  // namespace aircaster
