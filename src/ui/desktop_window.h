#pragma once
// The desktop's main window for the life of the process. Its start: the splash, the log view
// attached, "Aircaster Run" logged, the firewall prompt, the engine host started (attached to
// the service or the engine in this process), and on the first run the example recording
// placed and the connect page opened. Its end (the exit request): the placement stored, the
// message loop told to end, the engine host stopped and "Aircaster Exit" logged.
#include <QPointer>

#include "ui/main_window.h"

namespace aircaster {

class DesktopHost;
class LogView;

class DesktopWindow {
public:
    DesktopWindow(LogView& logView, DesktopHost& host);
    // A window that still exists goes with this object, without its end.
    ~DesktopWindow();
    DesktopWindow(const DesktopWindow&) = delete;
    DesktopWindow& operator=(const DesktopWindow&) = delete;

    // Makes the window, runs its start and restores its placement; shown unless `hidden`.
    MainWindow* create(bool hidden);
    // Null once the window has ended.
    MainWindow* window() const { return window_.data(); }

private:
    void ended();

    LogView& logView_;
    DesktopHost& host_;
    QPointer<MainWindow> window_;
};

}  // namespace aircaster
