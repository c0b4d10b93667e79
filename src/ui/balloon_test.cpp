/*
 * Checks where a balloon appears and what removes it, using real windows and a running event loop.
 * The fixture opens a window, shows a balloon at its name field and waits until the balloon is
 * watching for events. Tests hold the balloon through a QPointer, so its removal shows as the
 * pointer turning null. Closing deletes it later, from the event loop, which is why the tests wait
 * for that instead of checking at once.
 */
#include "ui/balloon.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/ui_test_support.h"

namespace aircaster {
namespace {

// A window with a name field and another button.
struct Window {
    // Must stay the first member: the two pointers below pass its address as their parent, which
    // also makes it their owner.
    QWidget widget;
    QLineEdit* name = new QLineEdit(&widget);
    QPushButton* other = new QPushButton("Other", &widget);
    Window() {
        widget.setWindowTitle("Stream Input Settings");
        auto* layout = new QVBoxLayout(&widget);
        layout->addWidget(name);
        layout->addWidget(other);
    }
};

// A shown window with a balloon at its name field.
struct BalloonFixture {
    // Declared before the pointer that is initialised from its widget.
    Window w;
    QWidget* window = &w.widget;
    QPointer<Balloon> balloon;
    BalloonFixture() {
        window->show();
        window->activateWindow();
        showBalloon(w.name, "Please enter the name of the stream");
        balloon = currentBalloon();
        // What removes it is watched from the next turn of the event loop on.
        QTest::qWait(20);
    }
};

TEST(Balloon, ShowsAtTheControlsCentreAndTakesTheFocusThere) {
    BalloonFixture f;
    ASSERT_TRUE(f.balloon);
    EXPECT_TRUE(f.balloon->isVisible());
    QWidget* name = f.w.name;
    EXPECT_EQ(f.balloon->anchor(),
              name->mapToGlobal(QPoint(name->width() / 2, name->height() / 2 + 2)));
    EXPECT_TRUE(name->hasFocus());
    // The 60 pixels leave room for the layout's side margins, 10 on the left and 24 on the right.
    EXPECT_LE(f.balloon->width(), kBalloonMaxWidth + 60);
    EXPECT_EQ(f.balloon->lifetime().interval(), kBalloonLifetimeMs);
}

TEST(Balloon, GoesAtTheNextKeyClickOrMove) {
    struct Case {
        const char* what;
        std::function<void(BalloonFixture&)> act;
    };
    const Case cases[] = {
        {"key", [](BalloonFixture& f) { QTest::keyClick(f.w.name, Qt::Key_A); }},
        {"click", [](BalloonFixture& f) { test::click(f.w.other); }},
        {"move", [](BalloonFixture& f) { f.window->move(f.window->pos() + QPoint(30, 30)); }},
        {"resize", [](BalloonFixture& f) { f.window->resize(f.window->size() + QSize(20, 20)); }},
    };
    for (const Case& c : cases) {
        // Each case needs a window and balloon of its own, since the action destroys the balloon.
        BalloonFixture f;
        ASSERT_TRUE(f.balloon) << c.what;
        c.act(f);
        EXPECT_TRUE(test::waitTurningEvents([&] { return !f.balloon; })) << c.what;
    }
}

TEST(Balloon, GoesWhenItsTimeRunsOut) {
    BalloonFixture f;
    ASSERT_TRUE(f.balloon);
    // The 15-second limit, shortened: its expiry is what removes the balloon.
    f.balloon->lifetime().start(30);
    EXPECT_TRUE(test::waitTurningEvents([&] { return !f.balloon; }));
}

TEST(Balloon, TheKeyThatLedToItDoesNotRemoveIt) {
    Window w;
    w.widget.show();
    showBalloon(w.name, "text");
    QPointer<Balloon> balloon = currentBalloon();
    // Long enough for the queued focus change and the start of watching, neither of which may
    // close the balloon.
    QTest::qWait(30);
    EXPECT_TRUE(balloon);
}

TEST(Balloon, NotShownWhileTheDialogIsHidden) {
    Window w;
    // The window was never shown, so showBalloon() returns before it creates anything.
    showBalloon(w.name, "text");
    EXPECT_EQ(currentBalloon(), nullptr);
}

}  // namespace
}  // namespace aircaster
