#pragma once
// Files opened with sharing modes. Among our own processes and threads the modes are
// honoured: an open whose access another holder does not share, or that refuses to share an
// access another holder already has, fails with a sharing violation. The modes are kept as
// open-file-description locks on bytes far beyond any file's end.
#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>

#include "platform/unique_fd.h"

namespace aircaster {

enum FileAccess : unsigned { kAccessRead = 1, kAccessWrite = 2 };
enum FileShare : unsigned { kShareNone = 0, kShareRead = 1, kShareWrite = 2 };
enum class FileCreation {
    CreateNew = 1,         // fail if the file exists
    CreateAlways = 2,      // create or truncate
    OpenExisting = 3,      // fail if the file is missing
    OpenAlways = 4,        // open or create
    TruncateExisting = 5,  // open an existing file and truncate it
};

// Where SharedFile::seek counts from.
enum class SeekFrom { Start, Current, End };

enum class OpenError { None, SharingViolation, NotFound, Exists, Denied, Other };

// Options of SharedFile::open.
enum FileOption : unsigned {
    kOpenNoFollow = 1,  // a symbolic link as the last part of the path is refused (Other)
};

// An open file with its sharing locks; closes on destruction. Move-only.
class SharedFile {
public:
    SharedFile() = default;
    SharedFile(SharedFile&& other) noexcept = default;
    SharedFile& operator=(SharedFile&& other) noexcept = default;
    SharedFile(const SharedFile&) = delete;
    SharedFile& operator=(const SharedFile&) = delete;

    // Opens `path`; on failure the file is not valid and `error` says why.
    static SharedFile open(const std::string& path, unsigned access, unsigned share,
                           FileCreation creation, OpenError* error = nullptr, unsigned options = 0);

    bool valid() const { return fd_.valid(); }
    int fd() const { return fd_.get(); }
    void close();

    // Reads up to data.size() bytes; the count read, 0 at the end, -1 on error.
    long read(std::span<uint8_t> data);
    // Writes all of data; false on error.
    bool write(std::span<const uint8_t> data);
    // Moves the file position; the new position or -1.
    int64_t seek(int64_t offset, SeekFrom from = SeekFrom::Start);
    int64_t size() const;

private:
    UniqueFd fd_;
    UniqueFd lockFd_;  // a readable description holding the sharing locks when fd_ is write-only
};

}  // namespace aircaster
