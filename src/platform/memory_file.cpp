/*
 * Holds the bytes in an anonymous memfd, reached through this process's descriptor table, so the
 * path works only while the object keeps its descriptor open.
 */
#include "platform/memory_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include "platform/fd_io.h"

namespace aircaster {

MemoryFile::MemoryFile(const char* name) : fd_(memfd_create(name, MFD_CLOEXEC)) {}

bool MemoryFile::replace(std::span<const uint8_t> data) {
    // Truncation does not move the file offset; without the seek, a second write would begin where
    // the first ended and leave zero bytes before it.
    if (!valid() || ftruncate(fd_.get(), 0) != 0 || lseek(fd_.get(), 0, SEEK_SET) != 0) {
        return false;
    }
    return writeAll(fd_.get(), data) == FdResult::Done;
}

std::string MemoryFile::path() const {
    return "/proc/self/fd/" + std::to_string(fd_.get());
}

}  // namespace aircaster
