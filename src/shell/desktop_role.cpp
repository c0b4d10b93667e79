#include "shell/desktop_role.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "core/folders.h"
#include "platform/folder_tree.h"
#include "shell/instance_socket.h"
#include "shell/service_control.h"
#include "shell/startup_lock.h"

namespace aircaster {

namespace {

std::atomic<DesktopRunner> gRunner{nullptr};

int refuse(const char* why) {
    releaseStartupLock();
    std::fprintf(stderr,
                 "aircaster: %s; run the service with 'aircaster -service', and use aircasterctl "
                 "to follow and control it\n",
                 why);
    return 2;
}

}  // namespace

void installDesktopRole() {
    static SocketInstanceFinder finder;
    setInstanceWindowFinder(&finder);
}

void setDesktopRunner(DesktopRunner runner) {
    gRunner.store(runner);
}

bool hasDisplay() {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = getenv(name);
        if (value && *value) return true;
    }
    return false;
}

int runDesktop(const StartDecision& decision) {
    if (!hasDisplay()) {
        return refuse("no display to show the window on (DISPLAY and WAYLAND_DISPLAY are not set)");
    }
    if (DesktopRunner runner = gRunner.load()) return runner(decision);
    const std::string& path = installPlaces().desktopModule;
    // The module stays loaded until the process ends: its threads and handlers may outlive
    // the call.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        std::fprintf(stderr, "aircaster: %s\n", dlerror());
        return refuse("the desktop window's module cannot be loaded");
    }
    auto entry = reinterpret_cast<DesktopModuleEntry>(dlsym(module, kDesktopModuleEntry));
    if (!entry) return refuse("the desktop window's module has no entry");
    return entry(&decision, &releaseStartupLock);
}

}  // namespace aircaster
