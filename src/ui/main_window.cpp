#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QToolBar>
#include <algorithm>

#include "core/activity_log.h"
#include "recordings/example_recording.h"
#include "resources/resource.h"
#include "ui/about_box.h"
#include "ui/art_window.h"
#include "ui/desktop_host.h"
#include "ui/key_code.h"
#include "ui/log_view.h"
#include "ui/log_view_window.h"
#include "ui/message_boxes.h"
#include "ui/open_pages.h"
#include "ui/pictures.h"
#include "ui/window_placement.h"

namespace aircaster {

namespace {

// The window's size in dialog units: a horizontal unit is a quarter of the font's average
// character width, a vertical one an eighth of its height.
constexpr int kWidthUnits = 288;
constexpr int kHeightUnits = 118;
constexpr int kKeyCtrlS = kKeyCtrl | 0x53;
constexpr int kKeyCtrlC = kKeyCtrl | 0x43;
constexpr QSize kToolbarPicture(22, 24);
constexpr double kGradientTop = 1.1;
constexpr double kGradientBottom = 0.87;

struct ToolbarButton {
    const char* text;
    int command;
    int picture;
    const char* tooltip;
};

constexpr ToolbarButton kToolbarButtons[] = {
    {"Connect", kCmdConnect, kToolbarConnectId, "Connect on this local computer (for testing)"},
    {"Settings", kCmdSettings, kToolbarSettingsId, "Adjust settings and options (Ctrl+S)"},
    {"Help", kCmdHelpContents, kToolbarHelpId, "Open Help Documentation (F1)"},
};

QEvent::Type registered() {
    return static_cast<QEvent::Type>(QEvent::registerEventType());
}

QAction* addCommand(QMenu* menu, const char* text, int command, DialogWindow* window) {
    QAction* action = menu->addAction(text);
    QObject::connect(action, &QAction::triggered, window,
                     [window, command] { window->sendCommand(command, CommandCode::Clicked); });
    return action;
}

void mainWindowTemplate(DialogWindow& window) {
    window.setWindowTitle("Aircaster");
    window.setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    window.add(kIdLogView, new LogViewWindow(&window));
    auto* status = window.add(kIdStatusBar, new QStatusBar(&window));
    status->setSizeGripEnabled(true);
    const QFontMetrics metrics(window.font());
    window.resize(kWidthUnits * metrics.averageCharWidth() / 4,
                  kHeightUnits * metrics.height() / 8);
    window.setMinimumSize(kMinWindowWidth, kMinWindowHeight);
}

}  // namespace

QEvent::Type exitRequestEventType() {
    static const QEvent::Type type = registered();
    return type;
}

QEvent::Type showRequestEventType() {
    static const QEvent::Type type = registered();
    return type;
}

// The toolbar paints the window's gradient behind its buttons.
class MainWindow::GradientToolBar : public QToolBar {
public:
    GradientToolBar(MainWindow& owner, QWidget* parent) : QToolBar(parent), owner_(owner) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawPixmap(0, 0, owner_.toolbarBackground());
    }

private:
    MainWindow& owner_;
};

// Hands every key event of the main loop to the window before its target sees it. Modal
// windows (the settings sheet, message boxes) run loops of their own and keep their keys.
class MainWindow::KeyRouter : public QObject {
public:
    explicit KeyRouter(MainWindow& owner) : owner_(owner) {}
    bool eventFilter(QObject* target, QEvent* event) override {
        if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) return false;
        return owner_.preTranslate(target, event);
    }

private:
    MainWindow& owner_;
};

MainWindow::MainWindow(LogView& logView, DesktopHost& host) : logView_(logView), host_(host) {}

MainWindow::~MainWindow() {
    if (keyRouter_) qApp->removeEventFilter(keyRouter_.get());
}

DialogWindow* MainWindow::create(bool hidden) {
    DialogWindow* window = createModeless(*this, nullptr, mainWindowTemplate);
    restorePlacement(*window, hidden);
    return window;
}

LogViewWindow* MainWindow::logViewWindow() const {
    return controlAs<LogViewWindow>(kIdLogView);
}

void MainWindow::installKeyRouting() {
    if (!keyRouter_) {
        keyRouter_ = std::make_unique<KeyRouter>(*this);
        qApp->installEventFilter(keyRouter_.get());
    }
}

void MainWindow::createTray() {
    DialogWindow* window = this->window();
    window->setWindowIcon(programIcon());
    tray_ = new QSystemTrayIcon(QIcon(pngResource(kIcon16Id)), window);
    tray_->setToolTip("Aircaster");
    QObject::connect(tray_, &QSystemTrayIcon::activated, window,
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         if (reason == QSystemTrayIcon::Context) {
                             showTrayMenu();
                         } else if (reason == QSystemTrayIcon::Trigger) {
                             showMainWindow();
                         }
                     });
    tray_->show();
}

void MainWindow::createToolbar() {
    DialogWindow* window = this->window();
    menuBar_ = new QMenuBar(window);
    QMenu* program = menuBar_->addMenu("&Aircaster");
    addCommand(program, "Connect\tCtrl+C", kCmdConnect, window);
    addCommand(program, "Settings...\tCtrl+S", kCmdSettings, window);
    addCommand(program, "View Logs", kCmdViewLogs, window);
    program->addSeparator();
    addCommand(program, "Close to Tray", kCmdCloseToTray, window);
    addCommand(program, "E&xit (Stop Server)\tAlt+F4", kCmdExit, window);
    QMenu* help = menuBar_->addMenu("&Help");
    addCommand(help, "&Help Contents \tF1", kCmdHelpContents, window);
    help->addSeparator();
    addCommand(help, "Check for Software Version Update", kCmdCheckUpdate, window);
    help->addSeparator();
    addCommand(help, "About Aircaster...", kCmdAbout, window);
    menuBar_->show();

    toolbar_ = window->add(kIdToolbar, new GradientToolBar(*this, window));
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    toolbar_->setIconSize(kToolbarPicture);
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolbar_->setContentsMargins(0, 2, 0, 2);
    for (const ToolbarButton& button : kToolbarButtons) {
        QAction* action = toolbar_->addAction(QIcon(pngResource(button.picture)), button.text);
        action->setToolTip(button.tooltip);
        action->setData(button.command);
        const int command = button.command;
        QObject::connect(action, &QAction::triggered, window,
                         [window, command] { window->sendCommand(command, CommandCode::Clicked); });
    }
    toolbar_->show();
    onSize(window->width(), window->height());
}

void MainWindow::onInit() {
    DialogWindow* window = this->window();
    showSplash(window);
    logView_.attach(logViewWindow());
    logMessage("Aircaster Run", false);
    createToolbar();
    controlAs<QStatusBar>(kIdStatusBar)->showMessage(kStatusText);
    host_.confirmFirewall();
    host_.startEngine();
    if (placeExampleRecording()) openConnectPage();
}

void MainWindow::onDestroy() {
    host_.stopEngine();
    logMessage("Aircaster Exit", false);
}

bool MainWindow::onCancel() {
    const auto answer = askYesNoCancel(window(), kStopTitle, kStopQuestion);
    if (answer == QMessageBox::Yes) {
        // The engine keeps running; the window goes to the tray.
        if (DialogWindow* window = this->window()) window->hide();
    } else if (answer == QMessageBox::No) {
        host_.stopService();
        if (DialogWindow* window = this->window()) {
            QCoreApplication::postEvent(window, new ExitRequestEvent);
        }
    }
    return false;
}

void MainWindow::onHelp() {
    openHelpPage("index");
}

void MainWindow::onCommand(int id, CommandCode) {
    DialogWindow* window = this->window();
    switch (id) {
        case kCmdOpen:
            showMainWindow();
            break;
        case kCmdCloseToTray:
            if (window) window->hide();
            break;
        case kCmdExit:
            onCancel();
            break;
        case kCmdSettings:
            host_.showSettings(window);
            break;
        case kCmdViewLogs:
            openLogFolder();
            break;
        case kCmdConnect:
            openConnectPage();
            break;
        case kCmdHelpContents:
            onHelp();
            break;
        case kCmdCheckUpdate:
            host_.checkForUpdate(window);
            break;
        case kCmdAbout:
            showAboutBox(window);
            break;
        default:
            break;
    }
}

void MainWindow::close(int) {
    // The modeless form: the window is destroyed once the current message is handled.
    if (DialogWindow* window = this->window()) {
        window->hide();
        window->deleteLater();
    }
}

bool MainWindow::dialogProc(QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == initDialogEventType()) {
        createTray();
        return Dialog::dialogProc(event);
    }
    if (type == destroyDialogEventType()) {
        storePlacement(*window());
        delete tray_;
        tray_ = nullptr;
        host_.mainWindowGone();
        return Dialog::dialogProc(event);
    }
    if (type == QEvent::Resize) {
        onSize(window()->width(), window()->height());
        return false;
    }
    if (type == QEvent::Close) {
        // The caption's close button and Alt+F4 close to the tray.
        window()->hide();
        event->ignore();
        return true;
    }
    if (type == exitRequestEventType()) {
        close(0);
        return true;
    }
    if (type == showRequestEventType()) {
        showMainWindow();
        return true;
    }
    if (type == commandEventType()) {
        const int id = static_cast<CommandEvent*>(event)->id;
        if (id == kIdOk || id == kIdCancel) return true;  // Enter and Escape do nothing
    }
    return Dialog::dialogProc(event);
}

bool MainWindow::onKeyDown(int keyCode) {
    if (keyCode == kKeyCtrlS) {
        onCommand(kCmdSettings, CommandCode::Clicked);
        return true;
    }
    if (keyCode == kKeyCtrlC) {
        onCommand(kCmdConnect, CommandCode::Clicked);
        return true;
    }
    return false;
}

bool MainWindow::onKeyRepeat(int) {
    return false;
}

bool MainWindow::onKeyUp(int) {
    return false;
}

bool MainWindow::preTranslate(QObject* target, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
    // A key that the focus widget passed on to its parents comes here again: it counts once,
    // at its first receiver.
    QWidget* focus = QApplication::focusWidget();
    auto* widget = dynamic_cast<QWidget*>(target);
    if (!widget || (focus ? widget != focus : !widget->isWindow())) return false;
    const auto& key = static_cast<const QKeyEvent&>(*event);
    bool handled;
    if (type == QEvent::KeyPress) {
        const int code = keyCodeWithModifiers(key);
        handled = key.isAutoRepeat() ? onKeyRepeat(code) : onKeyDown(code);
    } else {
        handled = onKeyUp(virtualKeyCode(key.key()));
    }
    if (handled) update();
    return handled;
}

void MainWindow::paintToolbarBackground() {
    const QSize size = toolbar_->size();
    if (size.isEmpty()) return;
    QPixmap background(size);
    QPainter painter(&background);
    const QColor face = toolbar_->palette().color(QPalette::Button);
    const int start[3] = {std::min(255, static_cast<int>(face.red() * kGradientTop)),
                          std::min(255, static_cast<int>(face.green() * kGradientTop)),
                          std::min(255, static_cast<int>(face.blue() * kGradientTop))};
    const int end[3] = {static_cast<int>(face.red() * kGradientBottom),
                        static_cast<int>(face.green() * kGradientBottom),
                        static_cast<int>(face.blue() * kGradientBottom)};
    const int rows = size.height();
    for (int row = 0; row < rows; ++row) {
        int channel[3];
        for (int c = 0; c < 3; ++c) channel[c] = start[c] + (end[c] - start[c]) * row / rows;
        painter.fillRect(0, row, size.width(), 1, QColor(channel[0], channel[1], channel[2]));
    }
    toolbarBackground_ = background;
    toolbar_->update();
}

void MainWindow::onSize(int width, int height) {
    int top = 0;
    if (menuBar_) {
        const int menuHeight = menuBar_->sizeHint().height();
        menuBar_->setGeometry(0, 0, width, menuHeight);
        top = menuHeight;
    }
    auto* status = controlAs<QStatusBar>(kIdStatusBar);
    const int statusHeight = status ? status->sizeHint().height() : 0;
    if (status) status->setGeometry(0, height - statusHeight, width, statusHeight);
    if (toolbar_) {
        toolbar_->setGeometry(0, top, width, toolbar_->sizeHint().height());
        paintToolbarBackground();
        top += toolbar_->height();
    }
    if (LogViewWindow* log = logViewWindow()) {
        log->setGeometry(0, top, width, std::max(0, height - top - statusHeight));
    }
}

void MainWindow::showTrayMenu() {
    DialogWindow* window = this->window();
    if (!window) return;
    QMenu menu;
    QAction* open = addCommand(&menu, "&Open Aircaster", kCmdOpen, window);
    menu.setDefaultAction(open);
    menu.addSeparator();
    addCommand(&menu, "Close to Tray", kCmdCloseToTray, window);
    addCommand(&menu, "E&xit (Stop Server)", kCmdExit, window);
    window->activateWindow();
    menu.exec(QCursor::pos());
}

void MainWindow::showMainWindow() {
    DialogWindow* window = this->window();
    if (!window) return;
    if (window->isMaximized() || (window->windowState() & Qt::WindowMaximized)) {
        window->showMaximized();
    } else {
        window->showNormal();
    }
    window->raise();
    window->activateWindow();
}

}  // namespace aircaster
