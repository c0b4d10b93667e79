/*
 * Connects the actions of the main window to what they do. The constructor routes menu, toolbar
 * and tray actions to the methods below, which pass the work to the host, the window or free
 * functions. The main window is both the parent of this object and the window handed to the
 * dialogs. The host is kept by reference, so it must outlive this object.
 */
#include "ui/main_commands.h"

#include <QAction>
#include <QCoreApplication>

#include "ui/about_box.h"
#include "ui/desktop_host.h"
#include "ui/main_actions.h"
#include "ui/main_window.h"
#include "ui/message_boxes.h"
#include "ui/open_pages.h"

namespace aircaster {

MainCommands::MainCommands(MainWindow& window, DesktopHost& host)
    : QObject(&window), window_(window), host_(host) {
    const MainActions& a = window.actions();
    const auto route = [this](QAction* action, void (MainCommands::*command)()) {
        connect(action, &QAction::triggered, this, command);
    };
    route(a.connectPage, &MainCommands::openConnectPage);
    route(a.toolConnect, &MainCommands::openConnectPage);
    route(a.settings, &MainCommands::showSettings);
    route(a.toolSettings, &MainCommands::showSettings);
    route(a.viewLogs, &MainCommands::openLogFolder);
    route(a.helpContents, &MainCommands::openHelpContents);
    route(a.toolHelp, &MainCommands::openHelpContents);
    route(a.checkUpdate, &MainCommands::checkForUpdate);
    route(a.about, &MainCommands::showAbout);
    route(a.closeToTray, &MainCommands::closeToTray);
    route(a.trayCloseToTray, &MainCommands::closeToTray);
    route(a.exit, &MainCommands::askToStop);
    route(a.trayExit, &MainCommands::askToStop);
    connect(a.trayOpen, &QAction::triggered, &window, &MainWindow::showMainWindow);
    // After the show has been drawn: the check's progress window is owned by a visible window.
    connect(
        &window, &MainWindow::shown, this, [this] { host_.periodicChecks(&window_); },
        Qt::QueuedConnection);
}

void MainCommands::openConnectPage() {
    // The qualified name picks the free function; unqualified, the method would call itself.
    aircaster::openConnectPage();
}

void MainCommands::showSettings() {
    host_.showSettings(&window_);
}

void MainCommands::openLogFolder() {
    aircaster::openLogFolder();
}

void MainCommands::openHelpContents() {
    openHelpPage("index");
}

void MainCommands::checkForUpdate() {
    host_.checkForUpdate(&window_);
}

void MainCommands::showAbout() {
    showAboutBox(&window_);
}

void MainCommands::closeToTray() {
    window_.hide();
}

// Yes keeps the service and hides the window, No stops the service and asks the window to exit,
// and any other answer changes nothing.
void MainCommands::askToStop() {
    const auto answer = askYesNoCancel(&window_, kStopTitle, kStopQuestion);
    if (answer == QMessageBox::Yes) {
        // The engine keeps running; the window goes to the tray.
        window_.hide();
    } else if (answer == QMessageBox::No) {
        host_.stopService();
        // Posted, not sent, so the window handles it after this slot has returned; the event queue
        // owns and deletes the event.
        QCoreApplication::postEvent(&window_, new ExitRequestEvent);
    }
}

}  // namespace aircaster
