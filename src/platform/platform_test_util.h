#pragma once
// Helpers of the tests: a clock for time bounds, and a temporary folder for one test, removed with
// everything in it afterwards.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace aircaster::testing {

using Clock = std::chrono::steady_clock;

// Milliseconds since a moment of the test.
inline long msSince(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/aircaster-test-XXXXXX";
        char* made = mkdtemp(pattern);
        path_ = made ? made : "/tmp";
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace aircaster::testing
