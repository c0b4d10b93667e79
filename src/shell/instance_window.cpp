/*
 * Hands the search for a running desktop window to the finder that was set, and ends that window
 * and the service ahead of an installation. The finder is kept as a pointer without ownership, so
 * it must live as long as it is set.
 */
#include "shell/instance_window.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "shell/service_control.h"

namespace aircaster {

namespace {

constexpr int kExitTries = 6;
constexpr int kExitPauseMs = 1000;

std::atomic<InstanceWindowFinder*> gFinder{nullptr};

}  // namespace

void setInstanceWindowFinder(InstanceWindowFinder* finder) {
    gFinder.store(finder);
}

std::unique_ptr<InstanceWindow> findInstanceWindow() {
    InstanceWindowFinder* finder = gFinder.load();
    return finder ? finder->findInstanceWindow() : nullptr;
}

bool closeRunningInstance() {
    for (int i = 0; i < kExitTries; ++i) {
        // Looked up anew in each round, so the loop ends once the window is gone; after the sixth
        // request and pause the service is stopped all the same.
        auto window = findInstanceWindow();
        if (!window) break;
        window->postExitRequest();
        std::this_thread::sleep_for(std::chrono::milliseconds(kExitPauseMs));
    }
    stopServiceAndWait();
    return true;
}

}  // namespace aircaster
