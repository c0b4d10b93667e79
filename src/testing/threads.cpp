#include "testing/threads.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <string>

#include "testing/files.h"
#include "testing/wait_until.h"

namespace aircaster::testing {

int currentThreadId() {
    return static_cast<int>(syscall(SYS_gettid));
}

bool waitUntilSleeping(int tid, int limitMs) {
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
    return waitUntil(
        [&] {
            // The state follows the name, which is in parentheses and may hold any byte.
            const std::string stat = readText(path);
            const size_t close = stat.rfind(')');
            return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S';
        },
        limitMs, 1);
}

}  // namespace aircaster::testing
