#include "ui/end_signals.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QWidget>

#include "ui/main_window.h"

namespace aircaster {

EndSignals::EndSignals() {
    // An engine in this process writes to listeners that may have gone: the write reports it.
    signal(SIGPIPE, SIG_IGN);
    sigset_t watched;
    sigemptyset(&watched);
    sigaddset(&watched, SIGTERM);
    sigaddset(&watched, SIGINT);
    sigaddset(&watched, SIGHUP);
    if (pthread_sigmask(SIG_BLOCK, &watched, nullptr) != 0) return;
    fd_ = UniqueFd(signalfd(-1, &watched, SFD_CLOEXEC | SFD_NONBLOCK));
}

void EndSignals::watch() {
    if (!fd_.valid() || notifier_) return;
    notifier_ = std::make_unique<QSocketNotifier>(fd_.get(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        signalfd_siginfo info{};
        while (read(fd_.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        }
        if (window_) QCoreApplication::postEvent(window_, new ExitRequestEvent);
    });
}

EndSignals::~EndSignals() = default;

}  // namespace aircaster
