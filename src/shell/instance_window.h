#pragma once
// The main window of another desktop process of this system, found and sent requests: show
// yourself (a second start), or exit (before an installation). The desktop installs the
// finder; without one no window is ever found.
#include <memory>

namespace aircaster {

class InstanceWindow {
public:
    virtual ~InstanceWindow() = default;
    // Show request: restore and come to the front; `argumentCount` counts the arguments of
    // the second start, the program path not counted.
    virtual void postShowRequest(int argumentCount) = 0;
    // Exit request, then an ordinary close.
    virtual void postExitRequest() = 0;
};

class InstanceWindowFinder {
public:
    virtual ~InstanceWindowFinder() = default;
    // The window titled "Aircaster" of another process, or none.
    virtual std::unique_ptr<InstanceWindow> findInstanceWindow() = 0;
};

void setInstanceWindowFinder(InstanceWindowFinder* finder);
std::unique_ptr<InstanceWindow> findInstanceWindow();

// Before the installer or uninstaller touches a file: asks a running desktop process to exit
// (at most 6 times, 1000 ms apart, while its window is found), then stops the service and
// waits for it. True in every case.
bool closeRunningInstance();

}  // namespace aircaster
