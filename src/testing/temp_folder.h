#pragma once
// Temporary folders for one test, removed with everything in them afterwards, and a machine
// root and home folder pointed at one, so settings and folders never touch the real system.
#include <string>

namespace aircaster::testing {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Sets AIRCASTER_ROOT to `machine` and HOME to `home` of a fresh folder, with no XDG
// folders, for its lifetime.
class ScopedAircasterRoot {
public:
    ScopedAircasterRoot();
    ~ScopedAircasterRoot();
    std::string operator/(const std::string& name) const { return root_ / name; }
    const std::string& path() const { return root_.path(); }

private:
    TempFolder root_;
};

}  // namespace aircaster::testing
