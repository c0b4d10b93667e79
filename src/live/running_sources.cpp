/*
 * Shares one atomic pointer; its release store and acquire load let readers see the array as
 * filled before publishing.
 */
#include "live/running_sources.h"

#include <atomic>

namespace aircaster {

namespace {

std::atomic<const LiveSources*> running{nullptr};

}  // namespace

const LiveSources* runningSources() {
    return running.load(std::memory_order_acquire);
}

void setRunningSources(const LiveSources* sources) {
    running.store(sources, std::memory_order_release);
}

}  // namespace aircaster
