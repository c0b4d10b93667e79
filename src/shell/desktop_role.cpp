/*
 * Gets a desktop start to its window, or turns it down. runDesktop() checks for a display first,
 * then prefers a routine set through setDesktopRunner(), and otherwise loads the window module and
 * calls its entry. Its own failures go through refuse(), which gives up the start-up lock before
 * returning.
 */
#include "shell/desktop_role.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "core/folders.h"
#include "platform/folder_tree.h"
#include "platform/shared_library.h"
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
    // Static, so that the pointer handed over stays valid after this function returns.
    static SocketInstanceFinder finder;
    setInstanceWindowFinder(&finder);
}

void setDesktopRunner(DesktopRunner runner) {
    gRunner.store(runner);
}

bool hasDisplay() {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = getenv(name);
        // A name set to an empty string counts as unset: an empty DISPLAY with
        // WAYLAND_DISPLAY=wayland-0 still gives true, on the third pass.
        if (value && *value) return true;
    }
    return false;
}

int runDesktop(const StartDecision& decision) {
    if (!hasDisplay()) {
        return refuse("no display to show the window on (DISPLAY and WAYLAND_DISPLAY are not set)");
    }
    // A runner gets no release function, unlike the module's entry, so releasing the start-up lock
    // is left to it.
    if (DesktopRunner runner = gRunner.load()) return runner(decision);
    const std::string& path = installPlaces().desktopModule;
    // The module stays loaded until the process ends: its threads and handlers may outlive
    // the call.
    SharedLibrary module(path);
    if (!module.loaded()) {
        std::fprintf(stderr, "aircaster: %s\n", module.loadError().c_str());
        return refuse("the desktop window's module cannot be loaded");
    }
    auto entry = module.entry<DesktopModuleEntry>(kDesktopModuleEntry);
    if (!entry) return refuse("the desktop window's module has no entry");
    module.keepLoaded();
    return entry(&decision, &releaseStartupLock);
}

}  // namespace aircaster
