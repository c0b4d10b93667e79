/*
 * Creates the main window, starts the engine host behind it and winds both down when the window
 * signals its end. create() connects `ending` before anything else can run, and ended() stores the
 * placement while the window still exists. A QPointer holds the window, so it reads as null once
 * the window is destroyed.
 */
#include "ui/desktop_window.h"

#include "core/activity_log.h"
#include "recordings/example_recording.h"
#include "ui/art_window.h"
#include "ui/desktop_host.h"
#include "ui/log_view.h"
#include "ui/main_commands.h"
#include "ui/open_pages.h"
#include "ui/window_placement.h"

namespace aircaster {

DesktopWindow::DesktopWindow(LogView& logView, DesktopHost& host)
    : logView_(logView), host_(host) {}

DesktopWindow::~DesktopWindow() {
    // The pointer is null if the window has already gone, and deleting null does nothing.
    delete window_.data();
}

MainWindow* DesktopWindow::create(bool hidden) {
    auto* window = new MainWindow;
    window_ = window;
    new MainCommands(*window, host_);
    QObject::connect(window, &MainWindow::ending, window, [this] { ended(); });
    showSplash(window);
    logView_.attach(window->logViewWindow());
    logMessage("Aircaster Run", false);
    host_.confirmFirewall();
    host_.startEngine();
    if (placeExampleRecording()) openConnectPage();
    restorePlacement(*window, hidden);
    return window;
}

void DesktopWindow::ended() {
    if (MainWindow* window = window_.data()) storePlacement(*window);
    host_.mainWindowGone();
    host_.stopEngine();
    logMessage("Aircaster Exit", false);
}

}  // namespace aircaster
