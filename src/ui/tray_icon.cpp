/*
 * Turns activations of the tray icon into actions: the context click opens a menu filled by
 * MainActions, and a plain click emits showWindowRequested for others to act on.
 */
#include "ui/tray_icon.h"

#include <QCursor>
#include <QMenu>
#include <QWidget>

#include "resources/resource.h"
#include "ui/main_actions.h"
#include "ui/pictures.h"

namespace aircaster {

TrayIcon::TrayIcon(const MainActions& actions, QWidget* window)
    : QSystemTrayIcon(QIcon(pngResource(kIcon16Id)), window), actions_(actions), window_(window) {
    setToolTip("Aircaster");
    connect(this, &QSystemTrayIcon::activated, this, [this](ActivationReason reason) {
        if (reason == QSystemTrayIcon::Context) {
            showMenu();
        } else if (reason == QSystemTrayIcon::Trigger) {
            emit showWindowRequested();
        }
    });
    show();
}

TrayIcon::~TrayIcon() = default;

void TrayIcon::showMenu() {
    // The menu is built anew for each opening and lives until exec returns, which is after it has
    // closed; the window must therefore be activated before.
    QMenu menu;
    actions_.fillTrayMenu(&menu);
    window_->activateWindow();
    menu.exec(QCursor::pos());
}

}  // namespace aircaster
