#pragma once
// The main window: menu, toolbar, the log view and a status bar; a tray icon that keeps the
// program reachable while the window is hidden. Closing hides it; only Exit, after a question,
// stops the server. It owns the engine host's start and stop for the life of the process.
#include <QEvent>
#include <QPixmap>
#include <QPointer>
#include <memory>

#include "ui/dialog.h"

class QMenuBar;
class QStatusBar;
class QSystemTrayIcon;
class QToolBar;

namespace aircaster {

class DesktopHost;
class LogView;
class LogViewWindow;

// Control and command ids.
constexpr int kIdToolbar = 89;
constexpr int kIdLogView = 198;
constexpr int kIdStatusBar = 199;
constexpr int kCmdOpen = 1007;
constexpr int kCmdCloseToTray = 1008;
constexpr int kCmdExit = 1009;
constexpr int kCmdSettings = 2001;
constexpr int kCmdViewLogs = 2002;
constexpr int kCmdConnect = 2003;
constexpr int kCmdHelpContents = 9001;
constexpr int kCmdCheckUpdate = 9003;
constexpr int kCmdAbout = 9090;

constexpr int kMinWindowWidth = 228;
constexpr int kMinWindowHeight = 225;

constexpr const char* kStopQuestion =
    "Do you want Aircaster to continue to operate in the background?";
constexpr const char* kStopTitle = "Confirm Stop";
constexpr const char* kStatusText = "Aircaster v 1.01 - Quillmere";

QEvent::Type exitRequestEventType();
QEvent::Type showRequestEventType();

// From another process: end the desktop process.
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

class MainWindow : public Dialog {
public:
    MainWindow(LogView& logView, DesktopHost& host);
    ~MainWindow() override;

    // Creates the window and restores its placement; it is shown unless `hidden`.
    DialogWindow* create(bool hidden);

    void onInit() override;
    // Stops the engine host and logs "Aircaster Exit".
    void onDestroy() override;
    // The Exit command's question.
    bool onCancel() override;
    void onHelp() override;
    void onCommand(int id, CommandCode code) override;
    // Destroys the window.
    void close(int result) override;
    bool dialogProc(QEvent* event) override;
    // Ctrl+S and Ctrl+C; the key code carries its modifier bits.
    virtual bool onKeyDown(int keyCode);
    virtual bool onKeyRepeat(int keyCode);
    virtual bool onKeyUp(int keyCode);
    // Every key of the process's main loop passes here first; true when taken.
    virtual bool preTranslate(QObject* target, QEvent* event);
    // Lays out the toolbar, the log view and the status bar in the client area.
    virtual void onSize(int width, int height);
    virtual void showTrayMenu();

    // Shows the window restored (or maximised if it was) and brings it forward.
    void showMainWindow();
    // Routes the keys of every window of the main loop through preTranslate.
    void installKeyRouting();

    QSystemTrayIcon* trayIcon() const { return tray_; }
    QToolBar* toolbar() const { return toolbar_; }
    LogViewWindow* logViewWindow() const;
    QMenuBar* menuBar() const { return menuBar_; }
    // The toolbar's background, made at every layout.
    const QPixmap& toolbarBackground() const { return toolbarBackground_; }

private:
    class KeyRouter;
    class GradientToolBar;

    void createToolbar();
    void createTray();
    void paintToolbarBackground();

    LogView& logView_;
    DesktopHost& host_;
    QMenuBar* menuBar_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    QPixmap toolbarBackground_;
    QStatusBar* statusBar_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    std::unique_ptr<KeyRouter> keyRouter_;
};

}  // namespace aircaster
