#include "ui/balloon.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/dialog.h"
#include "ui/ui_test_support.h"

namespace aircaster {
namespace {

constexpr int kIdName = 101;
constexpr int kIdOther = 102;

void buildTemplate(DialogWindow& window) {
    window.setWindowTitle("Stream Input Settings");
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(window.add(kIdName, new QLineEdit(&window)));
    layout->addWidget(window.add(kIdOther, new QPushButton("Other", &window)));
}

// A shown modeless dialog with a balloon at its name field.
struct BalloonFixture {
    Dialog dialog;
    DialogWindow* window = nullptr;
    QPointer<Balloon> balloon;
    BalloonFixture() {
        window = createModeless(dialog, nullptr, buildTemplate);
        window->show();
        window->activateWindow();
        showBalloon(dialog, kIdName, "Please enter the name of the stream");
        balloon = currentBalloon();
        // What removes it is watched from the next turn of the event loop on.
        QTest::qWait(20);
    }
};

TEST(Balloon, ShowsAtTheControlsCentreAndTakesTheFocusThere) {
    BalloonFixture f;
    ASSERT_TRUE(f.balloon);
    EXPECT_TRUE(f.balloon->isVisible());
    QWidget* name = f.dialog.control(kIdName);
    EXPECT_EQ(f.balloon->anchor(),
              name->mapToGlobal(QPoint(name->width() / 2, name->height() / 2 + 2)));
    EXPECT_TRUE(name->hasFocus());
    EXPECT_LE(f.balloon->width(), kBalloonMaxWidth + 60);
    EXPECT_EQ(f.balloon->lifetime().interval(), kBalloonLifetimeMs);
}

TEST(Balloon, GoesAtTheNextKeyClickOrMove) {
    struct Case {
        const char* what;
        std::function<void(BalloonFixture&)> act;
    };
    const Case cases[] = {
        {"key", [](BalloonFixture& f) { QTest::keyClick(f.dialog.control(kIdName), Qt::Key_A); }},
        {"click", [](BalloonFixture& f) { test::click(f.dialog.control(kIdOther)); }},
        {"move", [](BalloonFixture& f) { f.window->move(f.window->pos() + QPoint(30, 30)); }},
        {"resize", [](BalloonFixture& f) { f.window->resize(f.window->size() + QSize(20, 20)); }},
    };
    for (const Case& c : cases) {
        BalloonFixture f;
        ASSERT_TRUE(f.balloon) << c.what;
        c.act(f);
        EXPECT_TRUE(test::waitUntil([&] { return !f.balloon; })) << c.what;
    }
}

TEST(Balloon, GoesWhenItsTimeRunsOut) {
    BalloonFixture f;
    ASSERT_TRUE(f.balloon);
    // The 15-second limit, shortened: its expiry is what removes the balloon.
    f.balloon->lifetime().start(30);
    EXPECT_TRUE(test::waitUntil([&] { return !f.balloon; }));
}

TEST(Balloon, TheKeyThatLedToItDoesNotRemoveIt) {
    Dialog dialog;
    DialogWindow* window = createModeless(dialog, nullptr, buildTemplate);
    window->show();
    showBalloon(dialog, kIdName, "text");
    QPointer<Balloon> balloon = currentBalloon();
    QTest::qWait(30);
    EXPECT_TRUE(balloon);
}

TEST(Balloon, NotShownWhileTheDialogIsHidden) {
    Dialog dialog;
    createModeless(dialog, nullptr, buildTemplate);
    showBalloon(dialog, kIdName, "text");
    EXPECT_EQ(currentBalloon(), nullptr);
}

}  // namespace
}  // namespace aircaster
