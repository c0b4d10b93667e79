#include "platform/regular_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "platform/fd_io.h"
#include "platform/pipe_signal_block.h"

namespace aircaster {

namespace {

FileFacts factsOf(const struct stat& info) {
    FileFacts facts;
    facts.device = static_cast<uint64_t>(info.st_dev);
    facts.inode = static_cast<uint64_t>(info.st_ino);
    facts.size = static_cast<int64_t>(info.st_size);
    facts.modified = static_cast<int64_t>(info.st_mtim.tv_sec);
    facts.changed = static_cast<int64_t>(info.st_ctim.tv_sec);
    facts.changedNanoseconds = static_cast<int64_t>(info.st_ctim.tv_nsec);
    return facts;
}

}  // namespace

std::optional<OpenRegularFile> openRegularFile(const std::string& path) {
    // O_NONBLOCK: opening a FIFO planted under the name must not wait for a writer.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid()) return std::nullopt;
    struct stat info {};
    if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return OpenRegularFile{std::move(fd), factsOf(info)};
}

std::optional<FileFacts> regularFileFacts(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return factsOf(info);
}

std::vector<std::string> regularFileNames(const std::string& folder) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir) return names;
    while (const dirent* entry = readdir(dir.get())) {
        if (entry->d_type != DT_REG) {
            if (entry->d_type != DT_UNKNOWN) continue;
            struct stat info {};
            if (fstatat(dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISREG(info.st_mode)) {
                continue;
            }
        }
        names.emplace_back(entry->d_name);
    }
    return names;
}

bool appendToRegularFile(const std::string& path, std::string_view text, unsigned mode) {
    UniqueFd fd(::open(
        path.c_str(),
        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode));
    struct stat info {};
    if (!fd.valid() || fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    return writeAll(fd.get(), text) == FdResult::Done;
}

long sendFileToSocket(int socket, int fd, uint64_t& offset, size_t count, bool& full) {
    full = false;
    PipeSignalBlock pipeSignal;  // sendfile has no MSG_NOSIGNAL
    for (;;) {
        off_t position = static_cast<off_t>(offset);
        ssize_t sent = ::sendfile(socket, fd, &position, count);
        if (sent > 0) {
            offset = static_cast<uint64_t>(position);
            return static_cast<long>(sent);
        }
        if (sent == 0) return count == 0 ? 0 : -1;  // the file is shorter than it said
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            full = true;
            return 0;
        }
        pipeSignal.broken = errno == EPIPE;
        return -1;
    }
}

}  // namespace aircaster
