/*
 * Keeps recent log entries in a ring and paints them, newest at the bottom, into an attached
 * LogViewWindow. addLogEntry writes under ringLock_, shifts the scroll position where needed and
 * queues a repaint on the thread of notifier_; the window's paint event then calls paint, which
 * walks back from the newest entry to find the first one to draw. The scroll position counts the
 * newest entries to skip, as zero or a negative number. paint also settles that position: it
 * enables scrolling at the first overflow and pulls back a position beyond the oldest entry.
 */
#include "ui/log_view.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <algorithm>
#include <cstring>

#include "ui/log_view_window.h"
#include "ui/text.h"

namespace aircaster {

namespace {

const QColor kBackground(0, 38, 68);
const QColor kErrorText(246, 40, 80);
const QColor kText(240, 240, 240);
const QColor kDarkEdge(0, 0, 10);
const QColor kInnerEdge(0, 4, 36);
const QColor kLightEdge(128, 166, 196);

constexpr int kTimeX = 4;
constexpr int kIconX = 47;
constexpr int kIconSize = 12;
constexpr int kMessageX = 60;
constexpr int kMessageRightGap = 3;
constexpr int kBottomGap = 4;
constexpr int kTopLimit = 2;
constexpr int kScrollLast = -121;  // a reader looking back from here to -6 stays put
constexpr int kFollowLimit = -6;   // from -5 to 0 the view follows new entries
constexpr int kPageUpLimit = -116;

// limit counts bytes without the terminator, so the target needs limit + 1 bytes; a message of 300
// bytes keeps its first 259.
void copyCut(char* to, std::string_view from, size_t limit) {
    const size_t n = std::min(from.size(), limit);
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

// A font of the default face whose lines are kLineHeight pixels high, narrowed where needed so
// that a time text ends before the icon column.
QFont logFont() {
    constexpr int kMinPixels = 6;
    constexpr int kMinStretch = 50;
    constexpr int kStretchStep = 5;
    QFont font = QApplication::font();
    font.setWeight(QFont::Normal);
    for (int size = LogView::kLineHeight; size > kMinPixels; --size) {
        font.setPixelSize(size);
        if (QFontMetrics(font).height() <= LogView::kLineHeight) break;
    }
    // 47 - 4 - 1 leaves 42 pixels for the time. The stretch falls from 100 in steps of 5 and stops
    // at 50 even if the text is still too wide.
    const int room = kIconX - kTimeX - 1;
    for (int stretch = QFont::Unstretched;
         QFontMetrics(font).horizontalAdvance("00:00:00") > room && stretch > kMinStretch;) {
        stretch -= kStretchStep;
        font.setStretch(stretch);
    }
    return font;
}

// The message laid out in the message rectangle, broken at words; its line count.
int layOut(QTextLayout& layout, const char* message, const QFont& font, int width) {
    layout.setText(QString::fromUtf8(message));
    layout.setFont(font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(std::max(width, 1));
        // Rows stand kLineHeight apart whatever the font reports, so paint can get an entry's
        // height by multiplying the returned count.
        line.setPosition(QPointF(0, lines * LogView::kLineHeight));
        ++lines;
    }
    layout.endLayout();
    return std::max(lines, 1);
}

}  // namespace

// Needs a running QApplication for the style, the font and the pixmaps. paint relies on the order
// of icons_: error, warning, information.
LogView::LogView() {
    QStyle* style = QApplication::style();
    icons_[0] = style->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(kIconSize, kIconSize);
    icons_[1] = style->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(kIconSize, kIconSize);
    icons_[2] = style->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(kIconSize, kIconSize);
    font_ = logFont();
}

LogView::~LogView() {
    detach();
}

void LogView::attach(LogViewWindow* window) {
    window_ = window;
    window->setView(this);
    scroll_.store(0);
    window->showScrollState(false, 0);
}

void LogView::detach() {
    if (LogViewWindow* window = window_.data()) window->setView(nullptr);
    window_ = nullptr;
}

void LogView::addLogEntry(std::string_view time, std::string_view message, uint8_t kind) {
    {
        std::lock_guard lock(ringLock_);
        // oldest_ is the slot before the first kept entry and equal indexes mean an empty ring, so
        // 128 slots hold 127 entries. When newest_ catches up, oldest_ moves on and the oldest
        // entry is dropped.
        newest_ = (newest_ + 1) % kRingSize;
        if (newest_ == oldest_) oldest_ = (oldest_ + 1) % kRingSize;
        Entry& entry = ring_[newest_];
        copyCut(entry.time, time, kTimeChars);
        copyCut(entry.message, message, kMessageChars);
        entry.kind = kind;
    }
    // A reader who scrolled back keeps seeing the same entries; near the bottom the view
    // follows; at the top it stays.
    int p = scroll_.load();
    // From -20 the position goes to -21, making up for the one more entry below. If the main
    // thread scrolls between the load and this exchange, the exchange fails and the reader's new
    // position stands.
    if (p >= kScrollLast && p <= kFollowLimit) scroll_.compare_exchange_strong(p, p - 1);
    requestRepaint();
}

void LogView::showLogEntry(std::string_view time, std::string_view message, bool error) {
    addLogEntry(time, message, error ? kError : kPlain);
}

void LogView::requestRepaint() {
    // One repaint request at a time: a burst of entries costs one paint, not one per entry.
    if (repaintPending_.exchange(true)) return;
    QMetaObject::invokeMethod(
        &notifier_,
        [this] {
            // Cleared before the state is read, so an entry added from here on queues a request of
            // its own.
            repaintPending_.store(false);
            if (LogViewWindow* window = window_.data()) {
                window->showScrollState(scrollEnabled_, scroll_.load());
                window->viewport()->update();
            }
        },
        Qt::QueuedConnection);
}

void LogView::setScrollPosition(int position) {
    scroll_.store(position);
    if (LogViewWindow* window = window_.data()) window->showScrollState(scrollEnabled_, position);
}

void LogView::paint(QPainter& painter, int width, int height) {
    painter.fillRect(0, 0, width, height, kBackground);
    painter.fillRect(0, 0, width, 2, kInnerEdge);
    painter.fillRect(0, 0, 2, height, kInnerEdge);
    painter.setFont(font_);
    painter.setBackgroundMode(Qt::TransparentMode);
    const int ascent = QFontMetrics(font_).ascent();
    const int messageWidth = width - kMessageRightGap - kMessageX;
    drawn_.clear();

    int p = scroll_.load();
    {
        // Held until the last entry is drawn, so writers wait meanwhile. Nothing called inside may
        // take ringLock_ again; setScrollPosition does not.
        std::lock_guard lock(ringLock_);
        int y = height - kBottomGap;
        int i = newest_;
        bool full = false;
        QTextLayout layout;
        // Skips one entry for each step of p below 0, then takes off the height of each older
        // entry. At height 200 with one-row entries, y goes from 196 to 1 after 15 entries, which
        // fills the view. i ends on the slot before the first entry to draw.
        while (i != oldest_) {
            if (p < 0) {
                ++p;  // this entry lies below the view
            } else {
                y -= layOut(layout, ring_[i].message, font_, messageWidth) * kLineHeight;
            }
            i = (i + kRingSize - 1) % kRingSize;
            if (y <= kTopLimit) {
                full = true;
                break;
            }
        }
        // With 10 entries and a position of -122, p is still -112 here, so the position becomes
        // -10.
        if (!full && p < 0) {
            // The position points beyond the oldest entry: bring it back towards 0.
            setScrollPosition(scroll_.load() - p);
        } else if (full && !scrollEnabled_) {
            scrollEnabled_ = true;
            setScrollPosition(0);
        }
        if (y > kTopLimit) y = kTopLimit;
        while (i != newest_ && y < height) {
            i = (i + 1) % kRingSize;
            const Entry& entry = ring_[i];
            painter.setPen(entry.kind == kError ? kErrorText : kText);
            painter.drawText(kTimeX, y + ascent, QString::fromUtf8(entry.time));
            if (entry.kind != kPlain) {
                const QPixmap& icon = icons_[entry.kind == kError     ? 0
                                             : entry.kind == kWarning ? 1
                                                                      : 2];
                painter.drawPixmap(kIconX, y + (kLineHeight - kIconSize) / 2, icon);
            }
            const int lines = layOut(layout, entry.message, font_, messageWidth);
            layout.draw(&painter, QPointF(kMessageX, y));
            drawn_.push_back({entry.message, y, entry.kind});
            y += lines * kLineHeight;
        }
    }

    // Drawn last, over text that reaches the edges; the dark lines come after the light ones and
    // so take the shared corners.
    painter.fillRect(0, height - 1, width, 1, kLightEdge);
    painter.fillRect(width - 1, 0, 1, height, kLightEdge);
    painter.fillRect(0, 0, width, 1, kDarkEdge);
    painter.fillRect(0, 0, 1, height, kDarkEdge);
}

void LogView::scroll(ScrollRequest request, int thumbPosition) {
    int p = scroll_.load();
    switch (request) {
        case ScrollRequest::LineUp:
            if (p >= kScrollLast) --p;
            break;
        case ScrollRequest::LineDown:
            if (p < 0) ++p;
            break;
        case ScrollRequest::PageUp:
            // A page up starts from -116 at the furthest and then ends at -121; nearer the top the
            // request changes nothing.
            if (p >= kPageUpLimit) p -= kPage;
            break;
        case ScrollRequest::PageDown:
            // -6 becomes -1, while -5 and above go to 0, so a page down cannot pass the newest
            // entry.
            p = p < -kPage ? p + kPage : 0;
            break;
        case ScrollRequest::Thumb:
            p = thumbPosition;
            break;
        case ScrollRequest::Top:
            p = kScrollTop;
            break;
        case ScrollRequest::Bottom:
            p = 0;
            break;
    }
    setScrollPosition(p);
    if (LogViewWindow* window = window_.data()) window->viewport()->update();
}

std::vector<LogView::Entry> LogView::entries() {
    std::lock_guard lock(ringLock_);
    std::vector<Entry> all;
    for (int i = (oldest_ + 1) % kRingSize; i != (newest_ + 1) % kRingSize;
         i = (i + 1) % kRingSize) {
        if (oldest_ == newest_) break;
        all.push_back(ring_[i]);
    }
    return all;
}

}  // namespace aircaster
