#include "ui/end_signals.h"

#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QWidget>

#include "platform/control_signals.h"
#include "ui/main_window.h"

namespace aircaster {

namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The thread that reads the descriptor; written before the handler is installed.
pthread_t gReadingThread;

// Runs on a thread that does not block the signal: the signal becomes pending on the reading
// thread, which blocks it, so its descriptor reports it.
void handOn(int signal) {
    pthread_kill(gReadingThread, signal);
}

}  // namespace

EndSignals::EndSignals() {
    // An engine in this process writes to listeners that may have gone: the write reports it.
    signal(SIGPIPE, SIG_IGN);
    fd_ = openControlSignals(SFD_NONBLOCK);
    if (!fd_.valid()) return;
    gReadingThread = pthread_self();
    sigset_t watched;
    sigemptyset(&watched);
    for (int s : kEndSignals) sigaddset(&watched, s);
    struct sigaction action {};
    action.sa_handler = handOn;
    action.sa_flags = SA_RESTART;
    // The other end signals stay blocked while one is handed on.
    action.sa_mask = watched;
    for (int s : kEndSignals) sigaction(s, &action, nullptr);
}

void EndSignals::watch() {
    if (!fd_.valid() || notifier_) return;
    notifier_ = std::make_unique<QSocketNotifier>(fd_.get(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        signalfd_siginfo info{};
        while (read(fd_.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        }
        requestExit();
    });
}

void EndSignals::setWindow(QWidget* window) {
    window_ = window;
    if (pending_) requestExit();
}

void EndSignals::requestExit() {
    pending_ = !window_;
    if (window_) QCoreApplication::postEvent(window_, new ExitRequestEvent);
}

EndSignals::~EndSignals() = default;

}  // namespace aircaster
