#include "platform/this_process.h"

#include <unistd.h>

#include <cstdio>

namespace aircaster {

uint32_t effectiveUserId() {
    return static_cast<uint32_t>(::geteuid());
}

int processId() {
    return static_cast<int>(::getpid());
}

unsigned fileModeMask() {
    // umask() could only tell by setting it: the kernel shows it in the process's status.
    FILE* status = std::fopen("/proc/self/status", "re");
    unsigned mask = 022;
    if (status) {
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            if (std::sscanf(line, "Umask: %o", &mask) == 1) break;
        }
        std::fclose(status);
    }
    return mask;
}

bool changeCurrentFolder(const std::string& path) {
    return ::chdir(path.c_str()) == 0;
}

}  // namespace aircaster
