#pragma once
// The commands of the main window as actions: the menu bar's, the toolbar's three buttons and
// the tray menu's. Ctrl+C (Connect), Ctrl+S (Settings) and F1 (Help Contents) are shortcuts
// of the main window, wherever its focus is; a modal window keeps its own keys.
#include <QObject>

class QAction;
class QMenu;
class QMenuBar;
class QToolBar;
class QWidget;

namespace aircaster {

class MainActions : public QObject {
    Q_OBJECT
public:
    // The actions belong to `window`, whose shortcuts they are.
    explicit MainActions(QWidget* window);

    // "&Aircaster" and "&Help" into `bar`.
    void fillMenuBar(QMenuBar* bar) const;
    // Connect, Settings and Help, with their pictures and tooltips.
    void fillToolBar(QToolBar* bar) const;
    // "&Open Aircaster" (the default), Close to Tray and Exit.
    void fillTrayMenu(QMenu* menu) const;

    // The menu bar's.
    QAction* const connectPage;
    QAction* const settings;
    QAction* const viewLogs;
    QAction* const closeToTray;
    QAction* const exit;
    QAction* const helpContents;
    QAction* const checkUpdate;
    QAction* const about;
    // The toolbar's.
    QAction* const toolConnect;
    QAction* const toolSettings;
    QAction* const toolHelp;
    // The tray menu's.
    QAction* const trayOpen;
    QAction* const trayCloseToTray;
    QAction* const trayExit;
};

}  // namespace aircaster
