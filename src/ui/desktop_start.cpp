#include "ui/desktop_start.h"

#include <QApplication>

#include "core/activity_log.h"
#include "shell/desktop_link.h"
#include "shell/instance_socket.h"
#include "shell/process_mode.h"
#include "shell/user_message.h"
#include "ui/desktop_session.h"
#include "ui/desktop_window.h"
#include "ui/end_signals.h"
#include "ui/instance_listener.h"
#include "ui/log_view.h"
#include "ui/message_boxes.h"
#include "ui/text.h"

namespace aircaster {

namespace {

// The start-up roles' messages as message boxes without an owner.
class DesktopMessages : public UserMessages {
public:
    void showMessage(MessageIcon icon, std::string_view title, std::string_view text) override {
        QMessageBox box(icon == MessageIcon::Error     ? QMessageBox::Critical
                        : icon == MessageIcon::Warning ? QMessageBox::Warning
                                                       : QMessageBox::Information,
                        toQt(title), toQt(text), QMessageBox::Ok);
        box.exec();
    }
};

}  // namespace

int runDesktopWindow(const StartDecision& decision, void (*releaseLock)()) {
    // Before the application object starts its threads, so that they leave the signals to
    // this thread.
    EndSignals endSignals;
    static int argc = 1;
    static char name[] = "aircaster";
    static char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    QApplication::setApplicationName("Aircaster");
    // The window closes to the tray; the process ends with the Exit command or a request.
    QApplication::setQuitOnLastWindowClosed(false);
    DesktopMessages messages;
    setUserMessages(&messages);
    endSignals.watch();

    LogView logView;
    setLogDisplay(&logView);
    int result = 0;
    {
        DesktopSession session(servicePipePath(), logView);
        DesktopWindow main(logView, session);
        // The window's start attaches to the service or starts the engine, under the lock.
        MainWindow* window = main.create(decision.hidden || serviceMode());
        InstanceListener listener(instanceSocketPath(), window);
        endSignals.setWindow(window);
        releaseLock();
        if (main.window()) result = QApplication::exec();
        session.stopEngine();
    }
    setLogDisplay(nullptr);
    setUserMessages(nullptr);
    return result;
}

}  // namespace aircaster
