/*
 * A scroll area that turns bar actions and wheel turns into scroll requests for the view it points
 * to, and hands its paint events to that view. The view owns the position: each request goes to
 * LogView::scroll, which comes back through showScrollState to set the bar. updatingBar_ breaks
 * that circle. Without a view, the area is filled with the palette's window colour and nothing
 * scrolls.
 */
#include "ui/log_view_window.h"

#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include "ui/log_view.h"

namespace aircaster {

namespace {

constexpr int kWheelNotch = 120;
constexpr int kLinesPerNotch = 3;

}  // namespace

LogViewWindow::LogViewWindow(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);
    // Qt no longer clears the viewport first, so paintEvent has to cover all of it in both
    // branches.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    verticalScrollBar()->setPageStep(LogView::kPage);
    QObject::connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int action) {
        if (!view_ || updatingBar_) return;
        using Request = LogView::ScrollRequest;
        switch (action) {
            case QAbstractSlider::SliderSingleStepSub:
                view_->scroll(Request::LineUp);
                break;
            case QAbstractSlider::SliderSingleStepAdd:
                view_->scroll(Request::LineDown);
                break;
            case QAbstractSlider::SliderPageStepSub:
                view_->scroll(Request::PageUp);
                break;
            case QAbstractSlider::SliderPageStepAdd:
                view_->scroll(Request::PageDown);
                break;
            case QAbstractSlider::SliderMove:
                // The signal comes before value() is updated, so the new place is in
                // sliderPosition().
                view_->scroll(Request::Thumb, verticalScrollBar()->sliderPosition());
                break;
            case QAbstractSlider::SliderToMinimum:
                view_->scroll(Request::Top);
                break;
            case QAbstractSlider::SliderToMaximum:
                view_->scroll(Request::Bottom);
                break;
            default:
                break;
        }
    });
}

void LogViewWindow::showScrollState(bool enabled, int position) {
    QScrollBar* bar = verticalScrollBar();
    // Moving the slider below can emit actionTriggered, whose handler would call back into scroll.
    updatingBar_ = true;
    // Before the first overflow the bar is shown without anything to scroll.
    bar->setRange(enabled ? LogView::kScrollTop : 0, 0);
    bar->setEnabled(enabled);
    // After an action the bar takes its value from the slider position, so both are set.
    bar->setSliderPosition(position);
    bar->setValue(position);
    updatingBar_ = false;
}

void LogViewWindow::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    if (view_) {
        view_->paint(painter, viewport()->width(), viewport()->height());
    } else {
        painter.fillRect(viewport()->rect(), palette().color(QPalette::Window));
    }
}

void LogViewWindow::wheelEvent(QWheelEvent* event) {
    if (!view_) return;
    // A delta of 240 is two notches, or six line requests; a positive delta goes back to older
    // entries.
    const int notches = event->angleDelta().y() / kWheelNotch;
    for (int n = 0; n < std::abs(notches) * kLinesPerNotch; ++n) {
        view_->scroll(notches > 0 ? LogView::ScrollRequest::LineUp
                                  : LogView::ScrollRequest::LineDown);
    }
    event->accept();
}

void LogViewWindow::keyPressEvent(QKeyEvent* event) {
    event->ignore();
}

void LogViewWindow::mousePressEvent(QMouseEvent* event) {
    event->ignore();
}

bool LogViewWindow::event(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) viewport()->update();
    return QAbstractScrollArea::event(event);
}

}  // namespace aircaster
