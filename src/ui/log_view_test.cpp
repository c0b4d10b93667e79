/*
 * Drives a LogView through a shown LogViewWindow and checks what it kept and drew. Entries go in
 * through addLogEntry or showLogEntry, a paint lets the queued repaint run and grabs the client
 * area, and the checks then read the recorded entry tops, the scroll bar, the scroll position or
 * the pixels. Scrolling is enabled inside a paint that overflows, so the tests that look at the
 * bar's position paint once before they scroll. Expected numbers follow from 13-pixel rows that
 * begin at y 2.
 */
#include "ui/log_view.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QScrollBar>
#include <string>
#include <thread>
#include <vector>

#include "ui/log_view_window.h"
#include "ui/ui_test_support.h"

namespace aircaster {
namespace {

// Must match the background in log_view.cpp, whose constant is local to that file.
const QColor kBackground(0, 38, 68);

// The window is declared after the view and so destroyed first; the view's QPointer is null by the
// time its destructor detaches.
struct ViewFixture {
    LogView view;
    LogViewWindow window{nullptr};
    explicit ViewFixture(QSize size = QSize(420, 200)) {
        window.resize(size);
        view.attach(&window);
        window.show();
    }
    void add(int from, int to, uint8_t kind = 0) {
        for (int n = from; n < to; ++n)
            view.addLogEntry("12:00:01", "entry " + std::to_string(n), kind);
    }
    // Lets the queued repaint requests through, then paints the client area.
    QImage paint() {
        // The queued call also sets the scroll bar; without it the bar would still show the
        // position before the latest entries.
        QCoreApplication::processEvents();
        return window.viewport()->grab().toImage();
    }
    std::vector<std::pair<std::string, int>> drawn() const {
        std::vector<std::pair<std::string, int>> out;
        for (const auto& e : view.lastPaint()) out.emplace_back(e.message, e.top);
        return out;
    }
    QScrollBar* bar() { return window.verticalScrollBar(); }
};

// Whether any pixel of `area` differs from the background.
bool drawnIn(const QImage& image, QRect area) {
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.pixelColor(x, y) != kBackground) return true;
        }
    }
    return false;
}

// Whether text of about `colour` was drawn in `area`: antialiased text reaches the colour
// only at the centre of its strokes, so a pixel counts when it lies nearer to the colour than
// to the background.
bool hasColour(const QImage& image, QRect area, QColor colour) {
    auto distance = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
               std::abs(a.blue() - b.blue());
    };
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Asks for a pixel three times nearer to the colour. On a straight blend towards (240,
            // 240, 240), 80 percent lies about 123 from the text and 491 from the background, and
            // 369 is below 491; at 75 percent it just fails.
            if (distance(pixel, colour) * 3 < distance(pixel, kBackground)) return true;
        }
    }
    return false;
}

TEST(LogView, FewEntriesStartAtTheTopWithNothingToScroll) {
    ViewFixture f;
    f.add(0, 3);
    const QImage image = f.paint();
    // Three rows end far above the bottom, so nothing overflows and the tops are 2, 2 + 13 and 2 +
    // 26.
    EXPECT_EQ(f.drawn(), (std::vector<std::pair<std::string, int>>{
                             {"entry 0", 2}, {"entry 1", 15}, {"entry 2", 28}}));
    EXPECT_FALSE(f.bar()->isEnabled());
    EXPECT_EQ(f.bar()->minimum(), 0);
    EXPECT_EQ(f.bar()->maximum(), 0);
    // The frame: dark top and left edge, light bottom and right edge, background inside.
    EXPECT_EQ(image.pixelColor(5, 0), QColor(0, 0, 10));
    EXPECT_EQ(image.pixelColor(0, 50), QColor(0, 0, 10));
    EXPECT_EQ(image.pixelColor(5, 1), QColor(0, 4, 36));
    EXPECT_EQ(image.pixelColor(5, image.height() - 1), QColor(128, 166, 196));
    EXPECT_EQ(image.pixelColor(image.width() - 1, 50), QColor(128, 166, 196));
    EXPECT_EQ(image.pixelColor(200, 150), kBackground);
}

TEST(LogView, TheRingKeepsTheLast127AndTheTopShowsTheOldest) {
    ViewFixture f;
    f.add(0, 200);
    const auto entries = f.view.entries();
    // 200 entries minus the 127 that 128 slots hold drops entries 0 to 72.
    ASSERT_EQ(entries.size(), 127u);
    EXPECT_STREQ(entries.front().message, "entry 73");
    EXPECT_STREQ(entries.back().message, "entry 199");
    f.paint();
    // The view overflowed: the bar runs from -122 to 0.
    EXPECT_TRUE(f.bar()->isEnabled());
    EXPECT_EQ(f.bar()->minimum(), LogView::kScrollTop);
    EXPECT_EQ(f.bar()->maximum(), 0);
    EXPECT_EQ(f.view.lastPaint().back().message, "entry 199");
    f.view.scroll(LogView::ScrollRequest::Top);
    f.paint();
    EXPECT_EQ(f.view.scrollPosition(), LogView::kScrollTop);
    // Skipping 122 of 127 leaves five entries, 65 pixels, too few to fill the view, so the oldest
    // starts at the top.
    EXPECT_EQ(f.drawn().front(), (std::pair<std::string, int>{"entry 73", 2}));
}

TEST(LogView, AReaderScrolledBackKeepsSeeingTheSameEntries) {
    ViewFixture f;
    f.add(0, 100);
    f.paint();
    f.view.scroll(LogView::ScrollRequest::Thumb, -20);
    f.paint();
    const auto before = f.drawn();
    // One new entry while at -20, inside the range from -121 to -6, moves the position one step
    // back.
    f.add(100, 101);
    f.paint();
    EXPECT_EQ(f.view.scrollPosition(), -21);
    EXPECT_EQ(f.bar()->value(), -21);
    // The entries drawn inside the view are the same at the same places.
    auto after = f.drawn();
    after.resize(before.size());
    EXPECT_EQ(after, before);
}

TEST(LogView, NearTheBottomTheViewFollowsNewEntries) {
    // -5 is the last position that follows; from -6 on the view would hold still.
    for (int position : {0, -3, -5}) {
        ViewFixture f;
        f.add(0, 100);
        f.paint();
        f.view.scroll(LogView::ScrollRequest::Thumb, position);
        f.paint();
        const std::string firstBefore = f.drawn().front().first;
        f.add(100, 101);
        f.paint();
        EXPECT_EQ(f.view.scrollPosition(), position);
        EXPECT_NE(f.drawn().front().first, firstBefore) << position;
        if (position == 0) {
            EXPECT_EQ(f.drawn().back().first, "entry 100");
        }
    }
}

// The position stays but its entry changes: the 201st entry pushes out entry 73, and 74 is now the
// oldest.
TEST(LogView, AtTheTopTheViewStays) {
    ViewFixture f;
    f.add(0, 200);
    f.paint();
    f.view.scroll(LogView::ScrollRequest::Top);
    f.add(200, 201);
    f.paint();
    EXPECT_EQ(f.view.scrollPosition(), LogView::kScrollTop);
}

TEST(LogView, APositionBeyondTheOldestEntryComesBackTowardsTheBottom) {
    ViewFixture f(QSize(420, 60));  // room for about four entries
    f.add(0, 10);
    f.paint();
    // 60 - 4 leaves 56 pixels, and five rows of 13 go past the top, so ten entries overflow.
    ASSERT_TRUE(f.view.scrollEnabled());
    f.view.scroll(LogView::ScrollRequest::Top);
    f.paint();
    // Ten entries give nothing beyond ten back: -122 becomes -10.
    EXPECT_EQ(f.view.scrollPosition(), -10);
    EXPECT_EQ(f.drawn().front(), (std::pair<std::string, int>{"entry 0", 2}));
}

TEST(LogView, ScrollRequests) {
    struct Case {
        int from;
        LogView::ScrollRequest request;
        int to;
    };
    using R = LogView::ScrollRequest;
    // The cases sit on the limits: a page up from -116 reaches -121 but from -118 does nothing,
    // and a page down from -3 stops at 0.
    const Case cases[] = {
        {-10, R::LineUp, -11},   {-121, R::LineUp, -122}, {-122, R::LineUp, -122},
        {-10, R::LineDown, -9},  {0, R::LineDown, 0},     {-10, R::PageUp, -15},
        {-116, R::PageUp, -121}, {-118, R::PageUp, -118}, {-10, R::PageDown, -5},
        {-5, R::PageDown, 0},    {-3, R::PageDown, 0},    {-40, R::Top, -122},
        {-40, R::Bottom, 0},
    };
    ViewFixture f;
    f.add(0, 200);
    // Gives the bar its range of -122 to 0; with the empty range its value would be held at 0.
    f.paint();
    for (const Case& c : cases) {
        f.view.scroll(R::Thumb, c.from);
        f.view.scroll(c.request);
        EXPECT_EQ(f.view.scrollPosition(), c.to) << c.from << " " << static_cast<int>(c.request);
        EXPECT_EQ(f.bar()->value(), c.to);
    }
}

TEST(LogView, TheScrollBarsButtonsScroll) {
    ViewFixture f;
    f.add(0, 200);
    f.paint();
    // triggerAction emits the same signal as a user's click on the bar, so this goes through the
    // window's handler into scroll.
    f.bar()->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(f.view.scrollPosition(), -5);
    f.bar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(f.view.scrollPosition(), -6);
    f.bar()->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(f.view.scrollPosition(), 0);
}

TEST(LogView, LongMessagesWrapAndAreCut) {
    ViewFixture f(QSize(300, 200));
    std::string words;
    for (int i = 0; i < 30; ++i) words += "word" + std::to_string(i) + " ";
    f.view.addLogEntry("12:00:01", words, 0);
    f.view.addLogEntry("12:00:02", std::string(300, 'x'), 0);
    f.view.addLogEntry("12:00:03", "after", 0);
    f.view.addLogEntry("12:00:04:99:99:99", "long time", 0);
    f.paint();
    const auto drawn = f.drawn();
    ASSERT_EQ(drawn.size(), 4u);
    // More than 26 pixels between the tops means the first message took at least three rows.
    EXPECT_GT(drawn[1].second - drawn[0].second, 2 * LogView::kLineHeight);
    const auto entries = f.view.entries();
    EXPECT_EQ(std::string(entries[1].message).size(), 259u);
    EXPECT_STREQ(entries[3].time, "12:00:04:99:99:");
}

TEST(LogView, KindsChooseColourAndIcon) {
    ViewFixture f;
    f.view.addLogEntry("12:00:01", "Invalid file request x.mp3", 1);
    f.view.addLogEntry("12:00:02", "Starting web server", 0);
    // A kind with no name of its own gets the information icon.
    f.view.addLogEntry("12:00:03", "Note", 5);
    f.view.addLogEntry("12:00:04", "Careful", 2);
    const QImage image = f.paint();
    // The icon is 12 pixels in a row of 13, and (13 - 12) / 2 is 0, so it starts at the row's top.
    auto iconArea = [](int row) { return QRect(47, 2 + row * 13, 12, 12); };
    auto textArea = [&](int row) { return QRect(60, 2 + row * 13, image.width() - 70, 13); };
    EXPECT_TRUE(hasColour(image, textArea(0), QColor(246, 40, 80)));
    EXPECT_FALSE(hasColour(image, textArea(1), QColor(246, 40, 80)));
    EXPECT_TRUE(hasColour(image, textArea(1), QColor(240, 240, 240)));
    EXPECT_TRUE(drawnIn(image, iconArea(0)));
    EXPECT_FALSE(drawnIn(image, iconArea(1)));
    EXPECT_TRUE(drawnIn(image, iconArea(2)));
    EXPECT_TRUE(drawnIn(image, iconArea(3)));
    EXPECT_NE(image.copy(iconArea(0)), image.copy(iconArea(2)));
    EXPECT_NE(image.copy(iconArea(2)), image.copy(iconArea(3)));
}

TEST(LogView, EntriesFromManyThreadsAllArrive) {
    ViewFixture f;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&f, t] {
            for (int n = 0; n < 2000; ++n)
                f.view.showLogEntry("12:00:01", "thread " + std::to_string(t), n % 2);
        });
    }
    // While the main thread waits here no queued repaint can run; repaintPending_ keeps the 8000
    // calls to a single request.
    for (auto& thread : threads) thread.join();
    f.paint();
    EXPECT_EQ(f.view.entries().size(), 127u);
    EXPECT_FALSE(f.view.lastPaint().empty());
}

TEST(LogView, KeysAndClicksDoNothing) {
    ViewFixture f;
    // Enough entries to enable the bar, so a key or click that scrolled would show as a position
    // other than 0.
    f.add(0, 200);
    f.paint();
    QTest::keyClick(&f.window, Qt::Key_PageUp);
    QTest::mouseClick(f.window.viewport(), Qt::LeftButton);
    EXPECT_EQ(f.view.scrollPosition(), 0);
}

}  // namespace
}  // namespace aircaster
