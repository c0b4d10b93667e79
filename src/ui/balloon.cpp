#include "ui/balloon.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/dialog.h"
#include "ui/property_page.h"
#include "ui/property_sheet.h"

namespace aircaster {

namespace {

constexpr int kStemHeight = 12;
constexpr int kStemWidth = 14;
constexpr int kStemInset = 16;
constexpr int kCornerRadius = 6;
constexpr int kCloseSize = 14;
// How many times the sheet is asked to select its next page at most.
constexpr int kMaxPageSteps = 65;

QPointer<Balloon> gBalloon;

}  // namespace

Balloon::Balloon(QWidget* dialogWindow, QWidget* control, const QString& text)
    : QWidget(dialogWindow, Qt::ToolTip | Qt::FramelessWindowHint),
      dialogWindow_(dialogWindow),
      control_(control),
      text_(text) {
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8 + kStemHeight, 10 + kCloseSize, 8);
    auto* label = new QLabel(text, this);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setMaximumWidth(kBalloonMaxWidth);
    layout->addWidget(label);
    adjustSize();
}

Balloon::~Balloon() {
    if (watching_) qApp->removeEventFilter(this);
}

void Balloon::showAt(QPoint anchor) {
    anchor_ = anchor;
    // The stem's tip, near the balloon's top left corner, touches the anchor.
    move(anchor.x() - kStemInset - kStemWidth / 2, anchor.y());
    show();
    raise();
    // From the next turn of the event loop on: the click or key that led here does not count.
    QTimer::singleShot(0, this, [this] {
        watching_ = true;
        qApp->installEventFilter(this);
    });
    lifetime_.setSingleShot(true);
    QObject::connect(&lifetime_, &QTimer::timeout, this, [this] { close(); });
    lifetime_.start(kBalloonLifetimeMs);
}

void Balloon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    const QRectF body(0.5, kStemHeight + 0.5, width() - 1.0, height() - kStemHeight - 1.0);
    path.addRoundedRect(body, kCornerRadius, kCornerRadius);
    QPainterPath stem;
    stem.moveTo(kStemInset, kStemHeight + 1);
    stem.lineTo(kStemInset + kStemWidth / 2.0, 0.5);
    stem.lineTo(kStemInset + kStemWidth, kStemHeight + 1);
    stem.closeSubpath();
    path = path.united(stem);
    painter.setPen(palette().color(QPalette::ToolTipText));
    painter.setBrush(palette().color(QPalette::ToolTipBase));
    painter.drawPath(path);
    // The close button: a cross in the top right corner.
    const int x = width() - kCloseSize - 4;
    const int y = kStemHeight + 5;
    painter.drawLine(x + 3, y + 3, x + kCloseSize - 3, y + kCloseSize - 3);
    painter.drawLine(x + kCloseSize - 3, y + 3, x + 3, y + kCloseSize - 3);
}

void Balloon::mousePressEvent(QMouseEvent*) {
    close();
}

bool Balloon::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseMove:
            close();
            break;
        case QEvent::Move:
        case QEvent::Resize:
            if (watched == dialogWindow_ || watched == dialogWindow_->window()) close();
            break;
        default:
            if (event->type() == commandEventType()) close();
            break;
    }
    return false;
}

Balloon* currentBalloon() {
    return gBalloon.data();
}

void showBalloon(Dialog& dialog, int id, const QString& text) {
    DialogWindow* window = dialog.window();
    QWidget* control = dialog.control(id);
    if (!window || !control) return;
    // The focus moves to the control once the current message is handled.
    QPointer<QWidget> target = control;
    QTimer::singleShot(0, control, [target] {
        if (target) target->setFocus(Qt::OtherFocusReason);
    });
    if (Balloon* previous = gBalloon.data()) previous->close();
    QWidget* top = window->window();
    if (!top->isVisible() || top->isMinimized()) return;
    const QPoint anchor =
        control->mapToGlobal(QPoint(control->width() / 2, control->height() / 2 + 2));
    if (anchor.x() < 0 || anchor.y() < 0) return;
    auto* balloon = new Balloon(window, control, text);
    gBalloon = balloon;
    balloon->showAt(anchor);
}

void showFieldError(PropertyPage& page, int id, const QString& text) {
    if (PropertySheet* sheet = page.sheet(); sheet && sheet->pageCount() > 0) {
        for (int step = 0; step < kMaxPageSteps && sheet->currentPage() != &page; ++step) {
            sheet->setCurrentIndex(step % sheet->pageCount());
        }
    }
    showBalloon(page, id, text);
}

}  // namespace aircaster
