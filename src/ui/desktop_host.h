#pragma once
// What the main window asks of the desktop process around it: the engine host (attach to the
// service, start it, or run the engine here), the firewall prompt, the service's stop, and the
// end of the process once the window is gone.
class QWidget;

namespace aircaster {

class DesktopHost {
public:
    virtual ~DesktopHost() = default;
    // Before the web server first listens on a new port.
    virtual void confirmFirewall() = 0;
    // Starts the engine host: attaches to the service, or starts it, or runs the engine here.
    virtual void startEngine() = 0;
    // Applies changed settings: the restart request to the service or to the own engine.
    virtual void applySettings() = 0;
    // Detaches from the service, or stops the own engine.
    virtual void stopEngine() = 0;
    // Asks the service to stop, without waiting for it.
    virtual void stopService() = 0;
    // The window's settings command: the settings sheet owned by `owner`.
    virtual void showSettings(QWidget* owner) = 0;
    // The interactive check for a newer version.
    virtual void checkForUpdate(QWidget* owner) = 0;
    // The main window was brought up (from the tray, its Open, a second start): the automatic
    // check for a newer version when it is due.
    virtual void periodicChecks(QWidget* owner) = 0;
    // The main window has been destroyed: the process's message loop ends.
    virtual void mainWindowGone() = 0;
};

}  // namespace aircaster
