/*
 * Creates a uniquely named folder and deletes it with its contents on destruction. The scoped root
 * builds on one, pointing environment variables at paths inside it; root_ is made before the
 * constructor body runs and removed after the destructor body.
 */
#include "testing/temp_folder.h"

#include <cstdlib>
#include <filesystem>

namespace aircaster::testing {

TempFolder::TempFolder() {
    // An array, not a pointer to a literal, because mkdtemp writes the chosen name over the X's.
    char pattern[] = "/tmp/aircaster-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    path_ = made ? made : "/tmp";
}

TempFolder::~TempFolder() {
    // /tmp is the fallback when mkdtemp failed; it is shared, so it must not be deleted.
    if (path_ == "/tmp") return;
    std::error_code ignored;
    // A test may have taken the owner's rights away; they come back so all can go.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

ScopedAircasterRoot::ScopedAircasterRoot() {
    // Only the names are set: neither `machine` nor `home` is created here.
    setenv("AIRCASTER_ROOT", (root_ / "machine").c_str(), 1);
    setenv("HOME", (root_ / "home").c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CACHE_HOME");
    unsetenv("XDG_RUNTIME_DIR");
}

ScopedAircasterRoot::~ScopedAircasterRoot() {
    unsetenv("AIRCASTER_ROOT");
}

}  // namespace aircaster::testing
