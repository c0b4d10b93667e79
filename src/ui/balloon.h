#pragma once
// Messages next to a control: a balloon pointing at it, gone at the next key press, click or
// move of the window, and at the latest after 15 seconds.
#include <QString>
#include <QTimer>
#include <QWidget>

namespace aircaster {

constexpr int kBalloonLifetimeMs = 15000;
constexpr int kBalloonMaxWidth = 300;

// The balloon window; there is at most one at a time.
class Balloon : public QWidget {
public:
    // `window` is the control's window, whose move or resize removes the balloon.
    Balloon(QWidget* window, QWidget* control, const QString& text);
    ~Balloon() override;

    QString text() const { return text_; }
    QWidget* control() const { return control_; }
    // The point of the control it points at, in screen coordinates.
    QPoint anchor() const { return anchor_; }
    // Starts watching for what removes it, once the current message is handled.
    void showAt(QPoint anchor);
    // Removes the balloon when it runs out.
    QTimer& lifetime() { return lifetime_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QWidget* window_;
    QWidget* control_;
    QString text_;
    QPoint anchor_;
    bool watching_ = false;
    QTimer lifetime_;
};

// The balloon that is showing, or null.
Balloon* currentBalloon();

// Moves the focus to `control` and shows `text` in a balloon at its centre; nothing is shown
// while the control's window is hidden or minimised, or when the control's centre lies off
// the screen's top or left.
void showBalloon(QWidget* control, const QString& text);

}  // namespace aircaster
