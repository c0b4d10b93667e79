#pragma once
// Facts of the running process, and the few settings it holds for all its threads.
#include <cstdint>
#include <string>

namespace aircaster {

// The effective user id: whose rights the process uses.
uint32_t effectiveUserId();
inline bool runsAsRoot() {
    return effectiveUserId() == 0;
}
int processId();
// The path of the program file this process runs, as the kernel knows it; empty when unknown.
std::string programFilePath();
// The file-mode mask, read without changing it (setting it would, for every thread).
unsigned fileModeMask();
// The current folder; empty when it cannot be told (removed, or too long a path).
std::string currentFolder();
// Makes `path` the current folder; false with errno.
bool changeCurrentFolder(const std::string& path);
// The processors this process may run on (its affinity mask, so a taskset or a container's
// limit counts); 1 when the system cannot tell.
int usableProcessorCount();

}  // namespace aircaster
