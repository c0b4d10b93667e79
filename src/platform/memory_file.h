#pragma once
// A file that lives in memory and is found by a path, for handing bytes to code that opens
// files by name.
#include <cstdint>
#include <span>
#include <string>

#include "platform/unique_fd.h"

namespace aircaster {

class MemoryFile {
public:
    explicit MemoryFile(const char* name);
    bool valid() const { return fd_.valid(); }
    // Makes `data` the whole of the file; false when it cannot.
    bool replace(std::span<const uint8_t> data);
    // A path that opens the file, in this process only.
    std::string path() const;

private:
    UniqueFd fd_;
};

}  // namespace aircaster
