#include "ui/main_window.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QMenuBar>
#include <QStatusBar>

#include "ui/gradient_tool_bar.h"
#include "ui/log_view_window.h"
#include "ui/main_actions.h"
#include "ui/pictures.h"
#include "ui/tray_icon.h"

namespace aircaster {

namespace {

// The window's first size in dialog units: a horizontal unit is a quarter of the font's
// average character width, a vertical one an eighth of its height.
constexpr int kWidthUnits = 288;
constexpr int kHeightUnits = 118;

QEvent::Type registered() {
    return static_cast<QEvent::Type>(QEvent::registerEventType());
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

MainWindow::MainWindow()
    : actions_(new MainActions(this)),
      toolbar_(new GradientToolBar(this)),
      logView_(new LogViewWindow(this)),
      tray_(nullptr) {
    setWindowTitle("Aircaster");
    setWindowIcon(programIcon());
    // No menu of toolbars to hide: the toolbar always shows.
    setContextMenuPolicy(Qt::NoContextMenu);
    actions_->fillMenuBar(menuBar());
    actions_->fillToolBar(toolbar_);
    addToolBar(toolbar_);
    logView_->setObjectName("logView");
    setCentralWidget(logView_);
    statusBar()->setObjectName("statusBar");
    statusBar()->setSizeGripEnabled(true);
    statusBar()->showMessage(kStatusText);
    const QFontMetrics metrics(font());
    resize(kWidthUnits * metrics.averageCharWidth() / 4, kHeightUnits * metrics.height() / 8);
    setMinimumSize(kMinWindowWidth, kMinWindowHeight);
    tray_ = new TrayIcon(*actions_, this);
    connect(tray_, &TrayIcon::showWindowRequested, this, &MainWindow::showMainWindow);
}

MainWindow::~MainWindow() = default;

void MainWindow::showMainWindow() {
    if (isMaximized() || (windowState() & Qt::WindowMaximized)) {
        showMaximized();
    } else {
        showNormal();
    }
    raise();
    activateWindow();
    emit shown();
}

void MainWindow::end() {
    if (ended_) return;
    ended_ = true;
    // Hidden first: the end of the message loop closes the windows that show, and this one
    // would only go to the tray.
    hide();
    emit ending();
    delete tray_;
    tray_ = nullptr;
    deleteLater();
}

bool MainWindow::event(QEvent* event) {
    if (event->type() == exitRequestEventType()) {
        end();
        return true;
    }
    if (event->type() == showRequestEventType()) {
        showMainWindow();
        return true;
    }
    return QMainWindow::event(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (ended_) {
        event->accept();
        return;
    }
    // The caption's close button and Alt+F4 close to the tray.
    hide();
    event->ignore();
}

}  // namespace aircaster
