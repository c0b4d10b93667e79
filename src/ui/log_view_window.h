#pragma once
// The window of the log view (control 198 of the main window): the client area the view paints
// and its vertical scroll bar. Keys and clicks do nothing; the scroll bar and the wheel scroll.
#include <QAbstractScrollArea>

namespace aircaster {

class LogView;

class LogViewWindow : public QAbstractScrollArea {
public:
    explicit LogViewWindow(QWidget* parent);

    void setView(LogView* view) { view_ = view; }
    LogView* view() const { return view_; }
    // Sets the scroll bar's range (from the empty state, or the full one) and position.
    void showScrollState(bool enabled, int position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    void scrollContentsBy(int, int) override {}

private:
    LogView* view_ = nullptr;
    bool updatingBar_ = false;
};

}  // namespace aircaster
