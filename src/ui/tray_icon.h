#pragma once
// The program's icon in the notification area while the desktop runs: tip "Aircaster", a
// left click brings the main window back, the context click shows the tray menu.
#include <QSystemTrayIcon>

namespace aircaster {

class MainActions;

class TrayIcon : public QSystemTrayIcon {
    Q_OBJECT
public:
    TrayIcon(const MainActions& actions, QWidget* window);
    ~TrayIcon() override;

    // The tray menu at the cursor, the main window brought forward first.
    void showMenu();

signals:
    void showWindowRequested();

private:
    const MainActions& actions_;
    QWidget* window_;
};

}  // namespace aircaster
