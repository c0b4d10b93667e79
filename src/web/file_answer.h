#pragma once
// Answers with the bytes of a file or of an embedded resource, as downloads and players
// expect: the length, "Accept-Ranges: bytes", the validators (Last-Modified, ETag), a single
// byte range as 206, a range past the end as 416, and 304 for a client whose copy is current.
// The whole file is never read into memory: a file goes from the page cache to the socket.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace aircaster {

struct RequestContext;

// What an answer is made from.
struct FileBody {
    int fd = -1;                      // an open regular file; -1: the bytes of `memory`
    std::span<const uint8_t> memory;  // used when fd is -1
    uint64_t size = 0;
    std::string etag;                 // with its quotes
    std::optional<int64_t> modified;  // seconds since 1970; none: no Last-Modified
};

// A file opened for serving: no link is followed, only a regular file is taken, and no lock
// is waited for, so neither a planted link nor another process's lock reaches a listener.
struct ServedFile {
    UniqueFd fd;
    FileBody body;
};
std::optional<ServedFile> openServedFile(const std::string& path);

// A body of embedded bytes; its ETag comes from the bytes themselves.
FileBody memoryBody(std::span<const uint8_t> bytes);

// The answer for `body`, of `contentType`, to the request's method and conditional headers;
// a HEAD gets the same head without the bytes. `budgetMs`: how long the socket may take
// nothing before the send gives up.
void sendFileAnswer(RequestContext& context, std::string_view contentType, const FileBody& body,
                    int budgetMs);

}  // namespace aircaster
