/*
 * Answers questions about the running process through system calls and /proc. Where a lookup can
 * fail, the caller gets a fallback instead: an empty string, the mask 022 or one processor.
 */
#include "platform/this_process.h"

#include <sched.h>
#include <unistd.h>

#include <climits>
#include <cstdio>

namespace aircaster {

uint32_t effectiveUserId() {
    return static_cast<uint32_t>(::geteuid());
}

int processId() {
    return static_cast<int>(::getpid());
}

std::string programFilePath() {
    char path[PATH_MAX];
    // readlink writes no terminating null, so the string is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    return std::string(path, static_cast<size_t>(n));
}

unsigned fileModeMask() {
    // umask() could only tell by setting it: the kernel shows it in the process's status.
    FILE* status = std::fopen("/proc/self/status", "re");
    unsigned mask = 022;
    if (status) {
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            // The value is octal: "0022" is read as 18. Without such a line the 022 set above
            // stands.
            if (std::sscanf(line, "Umask: %o", &mask) == 1) break;
        }
        std::fclose(status);
    }
    return mask;
}

std::string currentFolder() {
    char path[PATH_MAX];
    if (::getcwd(path, sizeof path) == nullptr) return {};
    return path;
}

bool changeCurrentFolder(const std::string& path) {
    return ::chdir(path.c_str()) == 0;
}

int usableProcessorCount() {
    cpu_set_t cpus;
    // Counts the processors set in the mask: one that allows 0, 2 and 3 gives 3.
    return ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
}

}  // namespace aircaster
