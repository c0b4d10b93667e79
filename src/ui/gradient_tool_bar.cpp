/*
 * Paints the tool bar's background as a vertical gradient of the palette's button colour, lighter
 * at the top and darker at the bottom. The picture is made once per resize and kept, so painting
 * only copies it.
 */
#include "ui/gradient_tool_bar.h"

#include <QPainter>
#include <algorithm>

namespace aircaster {

namespace {

constexpr QSize kPictureSize(22, 24);
constexpr double kGradientTop = 1.1;
constexpr double kGradientBottom = 0.87;

}  // namespace

GradientToolBar::GradientToolBar(QWidget* parent) : QToolBar(parent) {
    setObjectName("toolbar");
    setMovable(false);
    setFloatable(false);
    setIconSize(kPictureSize);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setContentsMargins(0, 2, 0, 2);
}

// The base class is not called, so the style's own bar is not drawn; the buttons are child widgets
// and paint themselves.
void GradientToolBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, background_);
}

void GradientToolBar::resizeEvent(QResizeEvent* event) {
    QToolBar::resizeEvent(event);
    makeBackground();
}

void GradientToolBar::makeBackground() {
    const QSize area = size();
    // A pixmap without area cannot be painted on, so the previous background stays.
    if (area.isEmpty()) return;
    QPixmap background(area);
    QPainter painter(&background);
    const QColor face = palette().color(QPalette::Button);
    // The cap is needed for light colours: 240 gives 264, cut to 255, while the bottom gives 208.
    const int start[3] = {std::min(255, static_cast<int>(face.red() * kGradientTop)),
                          std::min(255, static_cast<int>(face.green() * kGradientTop)),
                          std::min(255, static_cast<int>(face.blue() * kGradientTop))};
    const int end[3] = {static_cast<int>(face.red() * kGradientBottom),
                        static_cast<int>(face.green() * kGradientBottom),
                        static_cast<int>(face.blue() * kGradientBottom)};
    const int rows = area.height();
    for (int row = 0; row < rows; ++row) {
        int channel[3];
        // Multiplying before dividing keeps the integer steps fine. From 255 to 208 over 40 rows,
        // row 0 is 255 and row 39 is 210.
        for (int c = 0; c < 3; ++c) channel[c] = start[c] + (end[c] - start[c]) * row / rows;
        painter.fillRect(0, row, area.width(), 1, QColor(channel[0], channel[1], channel[2]));
    }
    background_ = background;
    update();
}

}  // namespace aircaster
