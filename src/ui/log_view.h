#pragma once
// The log view's entries and scroll state: a ring of the most recent activity-log entries,
// filled from any thread, painted by the log view window (the dark panel of the main window)
// with the newest at the bottom. Entries are copied in, cut to their fixed sizes.
#include <QFont>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/activity_log.h"

class QPainter;

namespace aircaster {

class LogViewWindow;

class LogView : public LogDisplay {
public:
    static constexpr int kRingSize = 128;
    static constexpr int kTimeChars = 15;
    static constexpr int kMessageChars = 259;
    // Scroll positions: 0 shows the newest entry at the bottom, -kScrollTop the oldest kept.
    static constexpr int kScrollTop = -122;
    static constexpr int kPage = 5;
    static constexpr int kLineHeight = 13;

    enum Kind : uint8_t { kPlain = 0, kError = 1, kWarning = 2 };  // any other: information

    struct Entry {
        char time[kTimeChars + 1] = {};
        char message[kMessageChars + 1] = {};
        uint8_t kind = kPlain;
    };

    // What one paint drew, for tests: each entry's message and top.
    struct DrawnEntry {
        std::string message;
        int top;
        uint8_t kind;
    };

    // Scroll requests, in the scroll bar's numbering.
    enum class ScrollRequest { LineUp, LineDown, PageUp, PageDown, Thumb, Top, Bottom };

    LogView();
    ~LogView() override;

    // Shows the view in `window` with the empty scroll state.
    void attach(LogViewWindow* window);
    void detach();

    // From any thread.
    void addLogEntry(std::string_view time, std::string_view message, uint8_t kind);
    void showLogEntry(std::string_view time, std::string_view message, bool error) override;

    // Main thread: paints the client area of `size`.
    void paint(QPainter& painter, int width, int height);
    void scroll(ScrollRequest request, int thumbPosition = 0);

    int scrollPosition() const { return scroll_.load(); }
    const QFont& paintFont() const { return font_; }
    bool scrollEnabled() const { return scrollEnabled_; }
    // The entries in the ring, oldest first.
    std::vector<Entry> entries();
    const std::vector<DrawnEntry>& lastPaint() const { return drawn_; }

private:
    void setScrollPosition(int position);
    void requestRepaint();

    std::mutex ringLock_;
    std::array<Entry, kRingSize> ring_{};
    int oldest_ = 0;
    int newest_ = 0;
    std::atomic<int> scroll_{0};
    bool scrollEnabled_ = false;
    std::atomic<bool> repaintPending_{false};
    QPointer<LogViewWindow> window_;
    std::vector<DrawnEntry> drawn_;
    QPixmap icons_[3];
    QFont font_;
    // Lives on the main thread: entries from other threads ask it for a repaint.
    QObject notifier_;
};

}  // namespace aircaster
