/*
 * Works out a soft descriptor limit from the descriptors open now, and sets such a limit while
 * remembering the old pair of limits.
 */
#include "testing/descriptor_limits.h"

#include <fcntl.h>
#include <sys/resource.h>

namespace aircaster::testing {

int limitLeavingRoom(int room) {
    int fd = 0;
    // With 0, 1 and 2 open and room 2, numbers 3 and 4 are counted as free and 5 is returned: the
    // limit is one past the highest usable number.
    for (int free = 0; free < room; ++fd) {
        if (fcntl(fd, F_GETFD) < 0) ++free;
    }
    return fd;
}

ScopedDescriptorLimit::ScopedDescriptorLimit(int soft) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    savedSoft_ = limit.rlim_cur;
    savedHard_ = limit.rlim_max;
    // Set only once both values are read, so restore() never writes back the zeros they start
    // with.
    saved_ = true;
    limit.rlim_cur = static_cast<rlim_t>(soft);
    setrlimit(RLIMIT_NOFILE, &limit);
}

void ScopedDescriptorLimit::restore() {
    if (!saved_) return;
    const rlimit limit{static_cast<rlim_t>(savedSoft_), static_cast<rlim_t>(savedHard_)};
    setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace aircaster::testing
