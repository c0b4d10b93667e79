#pragma once
// The main window's placement, kept per user: left, top, width and height of its normal
// position and whether it was maximised.
#include <QRect>

class QWidget;

namespace aircaster {

struct StoredPlacement {
    QRect normal;
    bool maximized = false;
};

// The stored placement over `current` (the window's own position and size as defaults), with
// a height equal to the current one made one pixel taller, so that the placement always
// changes the window's size. Values of any kind are read without harm: sizes are kept within
// what a screen can hold, and a window that would lie on no screen comes back at the centre
// of the primary one.
StoredPlacement readPlacement(const QRect& current);
// Sets the window's normal position; it is shown maximised or normally unless `hidden`, and a
// hidden window that was maximised comes back maximised when it is first shown.
void restorePlacement(QWidget& window, bool hidden);
void storePlacement(const QWidget& window);

}  // namespace aircaster
