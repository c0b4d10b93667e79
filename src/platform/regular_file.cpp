#include "platform/regular_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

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

// sendfile has no MSG_NOSIGNAL: SIGPIPE is blocked on this thread while it runs, and one
// raised by a peer that went away is taken back before it is unblocked.
class PipeSignalBlock {
public:
    PipeSignalBlock() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
    }
    ~PipeSignalBlock() {
        if (broken) {
            timespec none{0, 0};
            sigtimedwait(&pipe_, nullptr, &none);
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    PipeSignalBlock(const PipeSignalBlock&) = delete;
    PipeSignalBlock& operator=(const PipeSignalBlock&) = delete;
    bool broken = false;

private:
    sigset_t pipe_{};
    sigset_t previous_{};
};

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

long sendFileToSocket(int socket, int fd, uint64_t& offset, size_t count, bool& full) {
    full = false;
    PipeSignalBlock pipeSignal;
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
