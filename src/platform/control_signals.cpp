#include "platform/control_signals.h"

#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>

namespace aircaster {

namespace {

sigset_t controlSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

}  // namespace

bool blockControlSignals() {
    const sigset_t set = controlSignals();
    return pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

void unblockControlSignals() {
    const sigset_t set = controlSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

UniqueFd openControlSignals(int flags) {
    if (!blockControlSignals()) return UniqueFd();
    const sigset_t set = controlSignals();
    return UniqueFd(signalfd(-1, &set, SFD_CLOEXEC | flags));
}

}  // namespace aircaster
