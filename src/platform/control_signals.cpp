#include "platform/control_signals.h"

#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

namespace aircaster {

namespace {

constexpr int kControlSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The thread whose reader takes the signals that other threads are handed; written before the
// handlers are installed.
pthread_t gReadingThread;

// Runs on a thread that does not block the signal: the signal becomes pending on the reading
// thread, which blocks it, so its descriptor reports it.
void handOn(int signal) {
    pthread_kill(gReadingThread, signal);
}

sigset_t controlSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kControlSignals) sigaddset(&set, s);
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

ControlSignalReader::ControlSignalReader(bool nonBlocking)
    : fd_(openControlSignals(nonBlocking ? SFD_NONBLOCK : 0)) {}

std::optional<ControlSignal> ControlSignalReader::take() {
    signalfd_siginfo info{};
    for (;;) {
        const ssize_t got = ::read(fd_.get(), &info, sizeof info);
        if (got == static_cast<ssize_t>(sizeof info)) break;
        if (got < 0 && errno == EINTR) continue;
        return std::nullopt;
    }
    return info.ssi_signo == SIGHUP ? ControlSignal::Restart : ControlSignal::End;
}

void ControlSignalReader::takeFromEveryThread() {
    if (!valid()) return;
    gReadingThread = pthread_self();
    struct sigaction action {};
    action.sa_handler = handOn;
    action.sa_flags = SA_RESTART;
    // The other control signals stay blocked while one is handed on.
    action.sa_mask = controlSignals();
    for (int s : kControlSignals) sigaction(s, &action, nullptr);
}

void ignoreBrokenPipes() {
    ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace aircaster
