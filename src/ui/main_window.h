#pragma once
// The main window: menu bar, toolbar, the log view filling the middle and a status bar. The
// caption's close button (and Alt+F4) only hide it: the tray icon keeps the program reachable.
// Enter and Escape do nothing here. Other processes reach it with the show and exit requests.
#include <QEvent>
#include <QMainWindow>

class QStatusBar;

namespace aircaster {

class GradientToolBar;
class LogViewWindow;
class MainActions;
class TrayIcon;

constexpr int kMinWindowWidth = 228;
constexpr int kMinWindowHeight = 225;

constexpr const char* kStatusText = "Aircaster v 1.01 - Quillmere";

QEvent::Type exitRequestEventType();
QEvent::Type showRequestEventType();

// From another process, or the end of the session: end the desktop process.
class ExitRequestEvent : public QEvent {
public:
    ExitRequestEvent() : QEvent(exitRequestEventType()) {}
};

// From a second start: show the window; `arguments` counts the second start's arguments.
class ShowRequestEvent : public QEvent {
public:
    explicit ShowRequestEvent(int arguments)
        : QEvent(showRequestEventType()), arguments(arguments) {}
    const int arguments;
};

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow();
    ~MainWindow() override;

    MainActions& actions() const { return *actions_; }
    GradientToolBar* toolbar() const { return toolbar_; }
    LogViewWindow* logViewWindow() const { return logView_; }
    TrayIcon* trayIcon() const { return tray_; }

public slots:
    // Shows the window restored (or maximised if it was) and brings it forward.
    void showMainWindow();
    // The exit request: the window ends (`ending`) and is destroyed once the current input
    // is handled.
    void end();

signals:
    // The window is about to go for good: its placement and the tray are still there.
    void ending();
    // showMainWindow brought the window up.
    void shown();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    MainActions* actions_;
    GradientToolBar* toolbar_;
    LogViewWindow* logView_;
    TrayIcon* tray_;
    bool ended_ = false;
};

}  // namespace aircaster
