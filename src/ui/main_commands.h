#pragma once
// What the main window's commands do, whichever menu, button, key or tray entry gave them.
#include <QObject>

namespace aircaster {

class DesktopHost;
class MainWindow;

constexpr const char* kStopQuestion =
    "Do you want Aircaster to continue to operate in the background?";
constexpr const char* kStopTitle = "Confirm Stop";

class MainCommands : public QObject {
    Q_OBJECT
public:
    // Connects the window's actions to the commands below.
    MainCommands(MainWindow& window, DesktopHost& host);

public slots:
    void openConnectPage();
    // The settings sheet owned by the window.
    void showSettings();
    void openLogFolder();
    void openHelpContents();
    void checkForUpdate();
    void showAbout();
    void closeToTray();
    // The stop question. Yes: the window hides and the engine goes on. No: the service is
    // asked to stop and the window ends. Cancel: nothing.
    void askToStop();

private:
    MainWindow& window_;
    DesktopHost& host_;
};

}  // namespace aircaster
