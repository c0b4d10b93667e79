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

void aboutBoxTemplate(DialogWindow& window) {
    window.setWindowTitle("Aircaster");
    window.add(kIdAboutArt, new ArtWindow(&window, true));
    auto* ok = window.add(kIdOk, new QPushButton("OK", &window));
    ok->setDefault(true);
}

void AboutBox::onInit() {
    const QImage& banner = bannerImage();
    const int bw = banner.width();
    const int bh = banner.height();
    // Ten dialog units of height: a dialog unit is an eighth of the font's height.
    const int tenUnits = QFontMetrics(window()->font()).height() * 10 / 8;
    control(kIdAboutArt)->setGeometry(0, 0, bw, bh + kArtTextHeight);
    control(kIdOk)->setGeometry(bw - kButtonRightGap, bh + kButtonTopGap, kButtonWidth,
                                tenUnits + kButtonExtra);
    window()->setFixedSize(bw, bh + kBoxBottomGap + tenUnits + kButtonExtra);
}

void showAboutBox(QWidget* owner) {
    AboutBox box;
    runModal(box, owner, aboutBoxTemplate);
}

}  // namespace aircaster
