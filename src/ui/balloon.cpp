/*
 * Shows one message balloon at a time and removes it on the first sign that the user has moved on.
 * showBalloon() queues the focus change, closes the previous balloon, checks the window and the
 * anchor, and then creates the new one. showAt() places it, starts its lifetime timer and, one
 * event loop turn later, installs it as an application-wide event filter. Every way out goes
 * through close(), which deletes the balloon.
 */
#include "ui/balloon.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace aircaster {

namespace {

constexpr int kStemHeight = 12;
constexpr int kStemWidth = 14;
constexpr int kStemInset = 16;
constexpr int kCornerRadius = 6;
constexpr int kCloseSize = 14;

// Becomes null by itself when the balloon is deleted, so it never needs to be reset on closing.
QPointer<Balloon> gBalloon;

}  // namespace

Balloon::Balloon(QWidget* window, QWidget* control, const QString& text)
    : QWidget(window, Qt::ToolTip | Qt::FramelessWindowHint),
      window_(window),
      control_(control),
      text_(text) {
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    // The top margin keeps the text clear of the stem, and the right one clear of the close cross.
    layout->setContentsMargins(10, 8 + kStemHeight, 10 + kCloseSize, 8);
    auto* label = new QLabel(text, this);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setMaximumWidth(kBalloonMaxWidth);
    layout->addWidget(label);
    adjustSize();
}

Balloon::~Balloon() {
    // The filter is installed only once watching_ is set; a balloon that goes before that has
    // nothing to remove.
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
        // The balloon is the timer's context object, so this does not run if the balloon is
        // deleted first.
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
    // The half-pixel offset puts the one-pixel outline on pixel centres, which keeps it sharp
    // under antialiasing. The body starts below the stem's 12 rows.
    const QRectF body(0.5, kStemHeight + 0.5, width() - 1.0, height() - kStemHeight - 1.0);
    path.addRoundedRect(body, kCornerRadius, kCornerRadius);
    QPainterPath stem;
    stem.moveTo(kStemInset, kStemHeight + 1);
    stem.lineTo(kStemInset + kStemWidth / 2.0, 0.5);
    stem.lineTo(kStemInset + kStemWidth, kStemHeight + 1);
    stem.closeSubpath();
    // The stem's base reaches into the body, and uniting the two shapes leaves no line across the
    // join.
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

// The cross is only drawn: a press anywhere on the balloon closes it.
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
            // The filter sees the events of every object in the application, so moves and resizes
            // of other widgets, the balloon included, must be ignored.
            if (watched == window_) close();
            break;
        default:
            break;
    }
    // The event is never swallowed: the key or click that closes the balloon still reaches its
    // target.
    return false;
}

Balloon* currentBalloon() {
    return gBalloon.data();
}

void showBalloon(QWidget* control, const QString& text) {
    if (!control) return;
    // The focus moves to the control once the current input is handled.
    QPointer<QWidget> target = control;
    QTimer::singleShot(0, control, [target] {
        if (target) target->setFocus(Qt::OtherFocusReason);
    });
    if (Balloon* previous = gBalloon.data()) previous->close();
    QWidget* window = control->window();
    // The focus change is already queued here, so it happens even when no balloon is shown.
    if (!window->isVisible() || window->isMinimized()) return;
    const QPoint anchor =
        control->mapToGlobal(QPoint(control->width() / 2, control->height() / 2 + 2));
    if (anchor.x() < 0 || anchor.y() < 0) return;
    auto* balloon = new Balloon(window, control, text);
    gBalloon = balloon;
    balloon->showAt(anchor);
}

}  // namespace aircaster
