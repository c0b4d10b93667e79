/*
 * Paints the banner with its texts and serves both as a child of the About box and as a
 * free-standing splash window. The mode is fixed at construction and decides whether clicks and
 * the timer close the window. showSplash() builds the splash, sizes and centres it, and starts its
 * timer; from then on the window deletes itself when closed.
 */
#include "ui/art_window.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "ui/pictures.h"

namespace aircaster {

namespace {

constexpr int kTextLeft = 2;
constexpr int kTextRightGap = 4;
constexpr int kTextBottom = 83;
constexpr int kTextHeight = 16;
constexpr int kSplashFrame = 4;

}  // namespace

ArtWindow::ArtWindow(QWidget* parent, bool aboutMode, Qt::WindowFlags flags)
    : QWidget(parent, flags), aboutMode_(aboutMode) {
    // Qt no longer clears the background, so paintEvent() must cover every pixel itself; its white
    // fill does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::ArrowCursor);
}

QFont ArtWindow::artFont(bool bold) {
    QFont font;
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    // Lines kTextHeight pixels high.
    for (int size = kTextHeight; size > 6; --size) {
        font.setPixelSize(size);
        // Takes the largest size from 16 down to 7 whose line height fits; if none fits, the font
        // stays at 7.
        if (QFontMetrics(font).height() <= kTextHeight) break;
    }
    return font;
}

void ArtWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const QImage& banner = bannerImage();
    painter.drawImage(0, 0, banner);
    const int bw = banner.width();
    const int bh = banner.height();
    // A QRect made from two points includes both corners, so the text area runs from bh + 1 to bh
    // + 83, which is 83 rows.
    QRect text(QPoint(kTextLeft, bh + 1), QPoint(bw - kTextRightGap, bh + kTextBottom));
    const int firstTop = text.top();
    const int flags = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;
    painter.setPen(Qt::black);
    painter.setFont(artFont(true));
    // Measured while the bold font is set, because this height decides where the version line
    // starts.
    QRect used = painter.boundingRect(text, flags, kProgramName);
    painter.drawText(text, flags, kProgramName);
    text.setTop(text.top() + used.height());
    painter.setFont(artFont(false));
    painter.drawText(text, flags, kVersionText);
    // Back to the first row, so that the distributor's block lines up with the program's name and
    // not with the version.
    text.setTop(firstTop);
    painter.drawText(text, Qt::TextWordWrap | Qt::AlignRight | Qt::AlignTop, kDistributorText);
    if (aboutMode_) painter.fillRect(0, height() - 1, width(), 1, Qt::black);
}

void ArtWindow::mousePressEvent(QMouseEvent* event) {
    if (!aboutMode_ && event->button() == Qt::LeftButton) close();
}

void ArtWindow::timerEvent(QTimerEvent*) {
    if (!aboutMode_) close();
}

ArtWindow* showSplash(QWidget* owner) {
    auto* splash = new ArtWindow(owner, false, Qt::SplashScreen | Qt::FramelessWindowHint);
    // The window frees itself on closing, so the returned pointer is valid only until a click or
    // the timer closes it.
    splash->setAttribute(Qt::WA_DeleteOnClose);
    // The splash shows itself without taking the keyboard from the main window.
    splash->setAttribute(Qt::WA_ShowWithoutActivating);
    const QImage& banner = bannerImage();
    const QSize size(banner.width() + kSplashFrame, banner.height() + kArtTextHeight);
    splash->resize(size);
    // Without a primary screen the splash is still shown, at whatever position it gets by default.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->geometry();
        splash->move((desktop.width() - size.width()) / 2, (desktop.height() - size.height()) / 2);
    }
    splash->show();
    splash->startTimer(kSplashLifetimeMs);
    return splash;
}

}  // namespace aircaster
