#pragma once
// Points the machine root and the home folder of the process at a fresh temporary folder for
// one test, so settings and folders never touch the real system.
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "platform/platform_test_util.h"

namespace aircaster::testing {

class ScopedAircasterRoot {
public:
    ScopedAircasterRoot() {
        setenv("AIRCASTER_ROOT", (root_ / "machine").c_str(), 1);
        setenv("HOME", (root_ / "home").c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_CACHE_HOME");
        unsetenv("XDG_RUNTIME_DIR");
    }
    ~ScopedAircasterRoot() { unsetenv("AIRCASTER_ROOT"); }
    std::string operator/(const std::string& name) const { return root_ / name; }
    const std::string& path() const { return root_.path(); }

private:
    TempFolder root_;
};

// What `action` writes to standard error (at most 64 KB, which a pipe holds).
inline std::string captureStandardError(const std::function<void()>& action) {
    int fds[2];
    if (pipe(fds) != 0) return "<no pipe>";
    int saved = dup(STDERR_FILENO);
    dup2(fds[1], STDERR_FILENO);
    action();
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(fds[1]);
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    return out;
}

}  // namespace aircaster::testing
