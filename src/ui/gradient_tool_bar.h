#pragma once
// The main window's toolbar: flat buttons with their text under 22 x 24 pictures, in front of
// a vertical gradient from the button face's colour times 1.1 (each channel at most 255) at
// the top row to times 0.87 at the bottom, one solid colour per row, made again at every
// change of the bar's size.
#include <QPixmap>
#include <QToolBar>

namespace aircaster {

class GradientToolBar : public QToolBar {
    Q_OBJECT
public:
    explicit GradientToolBar(QWidget* parent);

    // The background as last made.
    const QPixmap& background() const { return background_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void makeBackground();

    QPixmap background_;
};

}  // namespace aircaster
