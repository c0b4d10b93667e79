#pragma once
// Points the machine root and the home folder of the process at a fresh temporary folder for
// one test, so settings and folders never touch the real system.
#include <cstdlib>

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

}  // namespace aircaster::testing
