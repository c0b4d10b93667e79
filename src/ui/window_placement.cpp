/*
 * Saves a window's normal rectangle and maximised flag in the user's settings and brings them
 * back. Restoring reads the values over the window's present geometry, enlarges the size to the
 * window's minimum, and recentres a rectangle that touches no screen. Only then is the geometry
 * applied, followed by the maximised state, so the window still has a normal rectangle to return
 * to.
 */
#include "ui/window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "core/settings.h"

namespace aircaster {

namespace {

constexpr int kMaxCoordinate = 32767;
constexpr int kMaxSize = 32767;

// Limits are applied in 64 bits before narrowing, so a stored 5000000000 becomes 32767 instead of
// wrapping.
int clampTo(int64_t value, int64_t low, int64_t high) {
    return static_cast<int>(std::clamp<int64_t>(value, low, high));
}

bool onSomeScreen(const QRect& rect) {
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->availableGeometry().intersects(rect)) return true;
    }
    return false;
}

}  // namespace

StoredPlacement readPlacement(const QRect& current) {
    using namespace setting;
    StoredPlacement placement;
    const std::string maximized =
        readValue(SettingsRoot::User, settingsKeyPath(kMainWindowSection), kWindowMaximizedKey, "");
    // The first character decides: an absent value or one starting with 0 means not maximised,
    // anything else means maximised.
    placement.maximized = !maximized.empty() && maximized[0] != '0';
    const int left =
        clampTo(readWindowSetting(kWindowXKey, current.x()), -kMaxCoordinate, kMaxCoordinate);
    const int top =
        clampTo(readWindowSetting(kWindowYKey, current.y()), -kMaxCoordinate, kMaxCoordinate);
    const int width = clampTo(readWindowSetting(kWindowWidthKey, current.width()), 0, kMaxSize);
    int height = clampTo(readWindowSetting(kWindowHeightKey, current.height()), 0, kMaxSize);
    // With nothing stored, a window 600 high gets 601.
    if (height == current.height()) ++height;
    placement.normal = QRect(left, top, width, height);
    return placement;
}

void restorePlacement(QWidget& window, bool hidden) {
    StoredPlacement placement = readPlacement(window.geometry());
    QRect normal = placement.normal;
    normal.setSize(normal.size().expandedTo(window.minimumSize()));
    // This follows the enlargement, so a stored size of zero is judged by the size the window will
    // really have. Touching one screen's available area is enough to keep the position.
    if (!onSomeScreen(normal)) {
        // Without a primary screen the rectangle stays as stored.
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            normal.setSize(normal.size().boundedTo(area.size()));
            normal.moveCenter(area.center());
        }
    }
    window.setGeometry(normal);
    if (placement.maximized) window.setWindowState(window.windowState() | Qt::WindowMaximized);
    if (hidden) return;
    if (placement.maximized) {
        window.showMaximized();
    } else {
        window.showNormal();
    }
}

void storePlacement(const QWidget& window) {
    using namespace setting;
    // A maximised window's own geometry is the maximised area; storing that would lose the size to
    // return to.
    const QRect normal = window.isMaximized() ? window.normalGeometry() : window.geometry();
    writeWindowSetting(kWindowXKey, normal.x());
    writeWindowSetting(kWindowYKey, normal.y());
    writeWindowSetting(kWindowWidthKey, normal.width());
    writeWindowSetting(kWindowHeightKey, normal.height());
    writeWindowSetting(kWindowMaximizedKey, window.isMaximized() ? 1 : 0);
}

}  // namespace aircaster
