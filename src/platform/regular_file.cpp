/*
 * Opens, lists, appends to and sends regular files, turning away every other kind of entry.
 * Opening and appending take the descriptor first and ask for the type afterwards, so the answer
 * concerns the very file that will be used, even if the name changes meanwhile. The descriptor
 * from openRegularFile can then be given to sendFileToSocket, called repeatedly with the same
 * offset variable until the wanted bytes are out.
 */
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/sendfile.h>

#include <cerrno>

#include "platform/fd_io.h"
#include "platform/file_system.h"
#include "platform/pipe_signal_block.h"

namespace aircaster {

std::optional<OpenRegularFile> openRegularFile(const std::string& path) {
    // O_NONBLOCK: opening a FIFO planted under the name must not wait for a writer.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid()) return std::nullopt;
    std::optional<FileFacts> facts = openFileFacts(fd.get());
    if (!facts || !facts->isRegularFile()) return std::nullopt;
    return OpenRegularFile{std::move(fd), *facts};
}

std::optional<FileFacts> regularFileFacts(const std::string& path) {
    std::optional<FileFacts> facts = entryFacts(path);
    if (!facts || !facts->isRegularFile()) return std::nullopt;
    return facts;
}

std::vector<std::string> regularFileNames(const std::string& folder) {
    std::vector<std::string> names;
    for (FolderEntry& entry : folderEntries(folder)) {
        if (entry.kind == PathKind::RegularFile) names.push_back(std::move(entry.name));
    }
    return names;
}

bool appendToRegularFile(const std::string& path, std::string_view text, unsigned mode) {
    // With O_NONBLOCK, opening a FIFO that has no reader fails at once; one that has a reader
    // opens and is refused by the type check below.
    UniqueFd fd(::open(
        path.c_str(),
        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode));
    if (!fd.valid()) return false;
    std::optional<FileFacts> facts = openFileFacts(fd.get());
    if (!facts || !facts->isRegularFile()) return false;
    return writeAll(fd.get(), text) == FdResult::Done;
}

// May send less than count; the caller goes on from the advanced offset.
long sendFileToSocket(int socket, int fd, uint64_t& offset, size_t count, bool& full) {
    full = false;
    PipeSignalBlock pipeSignal;  // sendfile has no MSG_NOSIGNAL
    for (;;) {
        // sendfile updates this local copy, and offset takes it over only after bytes have gone,
        // so a full socket or an error leaves offset untouched.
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
        // EPIPE is the error that comes with SIGPIPE, so the guard is told before it goes out of
        // scope.
        pipeSignal.broken = errno == EPIPE;
        return -1;
    }
}

}  // namespace aircaster
