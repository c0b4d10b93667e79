/*
 * Builds a fixed-size modal dialog whose geometry is computed from the banner's size and the
 * font's height, without a layout manager.
 */
#include "ui/about_box.h"

#include <QFontMetrics>
#include <QPushButton>

#include "ui/art_window.h"
#include "ui/pictures.h"

namespace aircaster {

namespace {

constexpr int kButtonWidth = 100;
constexpr int kButtonRightGap = 106;
constexpr int kButtonTopGap = 96;
constexpr int kBoxBottomGap = 103;
constexpr int kButtonExtra = 9;

}  // namespace

AboutBox::AboutBox(QWidget* owner)
    : QDialog(owner), art_(new ArtWindow(this, true)), ok_(new QPushButton("OK", this)) {
    setWindowTitle("Aircaster");
    art_->setObjectName("aboutArt");
    ok_->setObjectName("ok");
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    const QImage& banner = bannerImage();
    const int bw = banner.width();
    const int bh = banner.height();
    // Ten dialog units of height: a dialog unit is an eighth of the font's height.
    const int tenUnits = QFontMetrics(font()).height() * 10 / 8;
    art_->setGeometry(0, 0, bw, bh + kArtTextHeight);
    // With a font height of 16, tenUnits is 20: the button is 29 high, from bh + 96 to bh + 125,
    // in a box bh + 132 high. That leaves 7 pixels below it and 6 to its right.
    ok_->setGeometry(bw - kButtonRightGap, bh + kButtonTopGap, kButtonWidth,
                     tenUnits + kButtonExtra);
    setFixedSize(bw, bh + kBoxBottomGap + tenUnits + kButtonExtra);
}

void showAboutBox(QWidget* owner) {
    AboutBox box(owner);
    // Blocks until the box is closed, so the box can live on the stack.
    box.exec();
}

}  // namespace aircaster
