/*
 * Builds the QAction objects behind the main window's menu bar, toolbar and tray menu, and fills
 * those three with them. The constructor creates every action with this object as parent, so the
 * menus and the toolbar only refer to them. Nothing here carries out a command: code that holds
 * the object connects to the triggered signals. Actions for the same command in different places
 * are separate objects, so each one needs its own connection.
 */
#include "ui/main_actions.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include "resources/resource.h"
#include "ui/pictures.h"

namespace aircaster {

namespace {

QAction* action(QObject* owner, const char* text) {
    return new QAction(QString::fromUtf8(text), owner);
}

// A shortcut of the window; a key held down gives one command, not one per repeat.
QAction* withShortcut(QAction* action, QWidget* window, QKeySequence key) {
    // setShortcut makes the key work; the text after the tab in the action's name is only what the
    // menu shows.
    action->setShortcut(key);
    action->setShortcutContext(Qt::WindowShortcut);
    action->setAutoRepeat(false);
    // A shortcut is live only through a widget that holds the action, so the window gets it too,
    // whether or not a menu does.
    window->addAction(action);
    return action;
}

QAction* toolButton(QObject* owner, const char* text, int picture, const char* tooltip) {
    QAction* made = action(owner, text);
    made->setIcon(QIcon(pngResource(picture)));
    made->setToolTip(QString::fromUtf8(tooltip));
    return made;
}

}  // namespace

// exit shows Alt+F4 as menu text only; no shortcut is set for it here.
MainActions::MainActions(QWidget* window)
    : QObject(window),
      connectPage(withShortcut(action(this, "Connect\tCtrl+C"), window, QKeySequence("Ctrl+C"))),
      settings(withShortcut(action(this, "Settings...\tCtrl+S"), window, QKeySequence("Ctrl+S"))),
      viewLogs(action(this, "View Logs")),
      closeToTray(action(this, "Close to Tray")),
      exit(action(this, "E&xit (Stop Server)\tAlt+F4")),
      helpContents(
          withShortcut(action(this, "&Help Contents \tF1"), window, QKeySequence(Qt::Key_F1))),
      checkUpdate(action(this, "Check for Software Version Update")),
      about(action(this, "About Aircaster...")),
      toolConnect(toolButton(this, "Connect", kToolbarConnectId,
                             "Connect on this local computer (for testing)")),
      toolSettings(
          toolButton(this, "Settings", kToolbarSettingsId, "Adjust settings and options (Ctrl+S)")),
      toolHelp(toolButton(this, "Help", kToolbarHelpId, "Open Help Documentation (F1)")),
      trayOpen(action(this, "&Open Aircaster")),
      trayCloseToTray(action(this, "Close to Tray")),
      trayExit(action(this, "E&xit (Stop Server)")) {}

void MainActions::fillMenuBar(QMenuBar* bar) const {
    QMenu* program = bar->addMenu("&Aircaster");
    program->addAction(connectPage);
    program->addAction(settings);
    program->addAction(viewLogs);
    program->addSeparator();
    program->addAction(closeToTray);
    program->addAction(exit);
    QMenu* help = bar->addMenu("&Help");
    help->addAction(helpContents);
    help->addSeparator();
    help->addAction(checkUpdate);
    help->addSeparator();
    help->addAction(about);
}

void MainActions::fillToolBar(QToolBar* bar) const {
    bar->addAction(toolConnect);
    bar->addAction(toolSettings);
    bar->addAction(toolHelp);
}

void MainActions::fillTrayMenu(QMenu* menu) const {
    menu->addAction(trayOpen);
    // setDefaultAction only marks the entry; it has to be added to the menu as well.
    menu->setDefaultAction(trayOpen);
    menu->addSeparator();
    menu->addAction(trayCloseToTray);
    menu->addAction(trayExit);
}

}  // namespace aircaster
