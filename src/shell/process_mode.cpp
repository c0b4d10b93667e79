/*
 * Keeps one process-wide flag in an atomic, so threads may read it unlocked.
 */
#include "shell/process_mode.h"

#include <atomic>

namespace aircaster {

namespace {

std::atomic<bool> gServiceMode{false};

}  // namespace

void setServiceMode(bool on) {
    gServiceMode.store(on);
}

bool serviceMode() {
    return gServiceMode.load();
}

}  // namespace aircaster
