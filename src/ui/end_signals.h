#pragma once
// The end of the user's session, or a plain kill: SIGTERM, SIGINT and SIGHUP close the main
// window as its exit request does (placement stored, engine host stopped, the exit logged).
#include <QObject>
#include <QPointer>
#include <memory>

#include "platform/unique_fd.h"

class QSocketNotifier;
class QWidget;

namespace aircaster {

class EndSignals : public QObject {
public:
    // Takes the signals from now on, for this thread and the threads it starts later: made
    // before the application object, whose window-system thread must leave them alone.
    EndSignals();
    ~EndSignals() override;
    // Once the application object exists: the signals arrive as exit requests.
    void watch();
    // Where the exit request goes.
    void setWindow(QWidget* window) { window_ = window; }

private:
    UniqueFd fd_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QPointer<QWidget> window_;
};

}  // namespace aircaster
