#pragma once
// The end of the user's session, or a plain kill: SIGTERM, SIGINT and SIGHUP close the main
// window as its exit request does (placement stored, engine host stopped, the exit logged).
#include <QObject>
#include <QPointer>
#include <memory>

#include "platform/control_signals.h"

class QSocketNotifier;
class QWidget;

namespace aircaster {

class EndSignals : public QObject {
public:
    // Takes the signals from now on: blocked on this thread and the threads it starts later
    // (made before the application object, whose window-system threads must leave them
    // alone), and read from a descriptor. A thread that was started before and does not block
    // them (the start-up lock's holder, a library's) hands a signal it takes on to this
    // thread instead of ending the process. Both stay for the rest of the process.
    EndSignals();
    ~EndSignals() override;
    // Once the application object exists: the signals arrive as exit requests.
    void watch();
    // Where the exit request goes. A signal that came before there was a window is handed
    // on now.
    void setWindow(QWidget* window);
    // A signal came and there was no window to tell.
    bool exitPending() const { return pending_; }

private:
    void requestExit();

    ControlSignalReader signals_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QPointer<QWidget> window_;
    bool pending_ = false;
};

}  // namespace aircaster
