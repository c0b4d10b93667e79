#include "ui/end_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QWidget>

#include "platform/control_signals.h"
#include "ui/main_window.h"

namespace aircaster {

EndSignals::EndSignals() : signals_(true) {
    // An engine in this process writes to listeners that may have gone: the write reports it.
    ignoreBrokenPipes();
    signals_.takeFromEveryThread();
}

void EndSignals::watch() {
    if (!signals_.valid() || notifier_) return;
    notifier_ = std::make_unique<QSocketNotifier>(signals_.fd(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        // Every control signal ends the desktop, SIGHUP too.
        while (signals_.take()) {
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
