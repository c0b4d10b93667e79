#pragma once
// Regular files read by a server for others: opened without following a link at the name,
// without waiting for a FIFO's writer and without any lock, and sent to a socket straight
// from the page cache.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/unique_fd.h"

namespace aircaster {

struct OpenRegularFile {
    UniqueFd fd;
    FileFacts facts;
};

// Opens `path` for reading when it is a regular file; none for a link at the name, a folder,
// a FIFO, a device, or a file that cannot be opened.
std::optional<OpenRegularFile> openRegularFile(const std::string& path);
// The facts of `path` when it is a regular file (a link at the name is not followed).
std::optional<FileFacts> regularFileFacts(const std::string& path);
// The names of the regular files in `folder`, in the order the folder lists them; links and
// other entries are left out. Empty when the folder cannot be read.
std::vector<std::string> regularFileNames(const std::string& folder);

// Appends `text` to the regular file at `path`, made with `mode` when missing, in one write at
// its end, so that lines of several writers stay whole; nothing waits for a lock. A link at the
// name, a FIFO or a device is not written. False when the text did not all go.
bool appendToRegularFile(const std::string& path, std::string_view text, unsigned mode);

// Sends up to `count` bytes of `fd` from `offset` (advanced by what went) to the non-blocking
// `socket`. The count sent; 0 with `full` set when the socket takes nothing now; -1 when the
// send failed or the file ended. A peer that went away raises no SIGPIPE.
long sendFileToSocket(int socket, int fd, uint64_t& offset, size_t count, bool& full);

}  // namespace aircaster
