#include "ui/property_sheet.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "ui/balloon.h"
#include "ui/settings_page.h"
#include "ui/ui_test_support.h"
#include "ui/wizard_page.h"

namespace aircaster {
namespace {

using Calls = std::vector<std::string>;

// A page with one field that records what the sheet asked of it.
class RecordingPage : public SettingsPage {
public:
    RecordingPage(const QString& title, std::string name, Calls& calls)
        : SettingsPage(title), field(new QLineEdit(this)), name_(std::move(name)), calls_(calls) {
        field->setObjectName("field");
        (new QVBoxLayout(this))->addWidget(field);
    }
    QLineEdit* field;
    bool allowOk = true;
    bool errorOnOk = false;

    void load() override { calls_.push_back(name_ + " init"); }
    bool apply() override {
        calls_.push_back(name_ + " ok");
        if (errorOnOk) showFieldError(field, "Please enter the known host or static IP");
        return allowOk;
    }
    bool mayCancel() override {
        calls_.push_back(name_ + " cancel");
        return true;
    }
    void showHelp() override { calls_.push_back(name_ + " help"); }

private:
    std::string name_;
    Calls& calls_;
};

struct SheetFixture {
    Calls calls;
    PropertySheet sheet{"Aircaster Settings"};
    RecordingPage* general = new RecordingPage("General", "general", calls);
    RecordingPage* live = new RecordingPage("Live", "live", calls);
    RecordingPage* other = new RecordingPage("Other", "other", calls);
    SheetFixture() {
        for (RecordingPage* page : {general, live, other}) sheet.addPage(page);
    }
    // Runs the sheet while `drive` acts on it; whether it closed with OK.
    bool run(const std::function<void(PropertySheet*)>& drive) {
        test::onNextModal([&](QWidget* modal) { drive(static_cast<PropertySheet*>(modal)); });
        return sheet.run(0);
    }
};

TEST(PropertySheet, OkAppliesTheShownPagesInOrder) {
    SheetFixture f;
    const bool ok = f.run([](PropertySheet* sheet) {
        sheet->setCurrentIndex(2);
        test::click(test::find(sheet, "ok"));
    });
    EXPECT_TRUE(ok);
    // The Live page was never shown: it is neither initialised nor asked.
    EXPECT_EQ(f.calls, (Calls{"general init", "other init", "general ok", "other ok"}));
}

TEST(PropertySheet, APageThatRefusesKeepsTheSheetOpen) {
    SheetFixture f;
    f.general->allowOk = false;
    const bool ok = f.run([&](PropertySheet* sheet) {
        sheet->setCurrentIndex(1);
        test::click(test::find(sheet, "ok"));
        EXPECT_TRUE(sheet->isVisible());
        QTest::keyClick(sheet, Qt::Key_Escape);
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(f.calls, (Calls{"general init", "live init", "general ok", "live cancel"}));
}

TEST(PropertySheet, HelpButtonAndF1AskTheCurrentPage) {
    SheetFixture f;
    f.run([&](PropertySheet* sheet) {
        sheet->setCurrentIndex(1);
        test::click(test::find(sheet, "help"));
        sheet->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
        QTest::keyClick(f.live->field, Qt::Key_F1);
        test::click(test::find(sheet, "cancel"));
    });
    EXPECT_EQ(f.calls,
              (Calls{"general init", "live init", "live help", "live help", "live cancel"}));
}

TEST(PropertySheet, EnterInAPageFieldPressesTheSheetsOk) {
    SheetFixture f;
    const bool ok =
        f.run([&](PropertySheet*) { QTest::keyClick(f.general->field, Qt::Key_Return); });
    EXPECT_TRUE(ok);
}

TEST(PropertySheet, FieldErrorSwitchesToItsPageAndShowsTheBalloonThere) {
    SheetFixture f;
    f.live->errorOnOk = true;
    f.live->allowOk = false;
    f.run([&](PropertySheet* sheet) {
        sheet->setCurrentIndex(1);
        sheet->setCurrentIndex(0);  // the General page is showing when OK is pressed
        test::click(test::find(sheet, "ok"));
        EXPECT_EQ(sheet->currentPage(), f.live);
        Balloon* balloon = currentBalloon();
        ASSERT_NE(balloon, nullptr);
        EXPECT_EQ(balloon->text(), "Please enter the known host or static IP");
        QWidget* field = f.live->field;
        EXPECT_EQ(balloon->control(), field);
        EXPECT_EQ(balloon->anchor(),
                  field->mapToGlobal(QPoint(field->width() / 2, field->height() / 2 + 2)));
        EXPECT_TRUE(test::waitTurningEvents([&] { return field->hasFocus(); }));
        test::click(test::find(sheet, "cancel"));
    });
}

// A wizard page that records its work and what the wizard asked of it.
class RecordingWizardPage : public WizardPage {
public:
    RecordingWizardPage(std::string name, Calls& calls, const QString& title,
                        const QString& subtitle)
        : WizardPage(title, subtitle), name_(std::move(name)), calls_(calls) {
        (new QVBoxLayout(this))->addWidget(new QLineEdit(this));
    }
    bool allowNext = true;
    bool pressOnRun = false;
    bool sawCancel = false;
    // Pumps in a loop until the page is left, as a copy loop does between its blocks.
    bool pumpOnRun = false;
    int pumps = 0;

    void run() override {
        calls_.push_back(name_ + " run");
        if (pressOnRun) pressNextOrFinish();
        if (pumpOnRun) {
            while (!pumpUntilCancelled()) ++pumps;
            calls_.push_back(name_ + " left");
        }
    }
    bool validatePage() override {
        calls_.push_back(name_ + " next");
        return allowNext;
    }

protected:
    void deactivated() override {
        WizardPage::deactivated();
        sawCancel = cancelled();
    }

private:
    std::string name_;
    Calls& calls_;
};

TEST(Wizard, PagesRunWhenShownAndNextAsksTheirValidation) {
    Calls calls;
    Wizard wizard;
    auto* first = new RecordingWizardPage("first", calls, "Welcome", "The first step");
    auto* second = new RecordingWizardPage("second", calls, "Finish", "The last step");
    first->pressOnRun = true;  // the first page moves on by itself once its work is done
    wizard.addPage(first);
    wizard.addPage(second);
    test::onNextModal([&](QWidget* modal) {
        auto* shown = static_cast<Wizard*>(modal);
        ASSERT_TRUE(test::waitTurningEvents([&] { return shown->currentPage() == second; }));
        EXPECT_TRUE(first->sawCancel);
        ASSERT_TRUE(test::waitTurningEvents([&] { return calls.size() == 3; }));
        // The last page shows Finish instead of Next, and Back.
        EXPECT_TRUE(test::waitTurningEvents(
            [&] { return shown->button(QWizard::FinishButton)->isVisible(); }));
        EXPECT_FALSE(shown->button(QWizard::NextButton)->isVisible());
        EXPECT_TRUE(shown->button(QWizard::BackButton)->isVisible());
        second->allowNext = false;
        test::click(shown->button(QWizard::FinishButton));
        EXPECT_TRUE(shown->isVisible());
        second->allowNext = true;
        test::click(shown->button(QWizard::FinishButton));
    });
    EXPECT_TRUE(wizard.run());
    EXPECT_EQ(calls,
              (Calls{"first run", "first next", "second run", "second next", "second next"}));
    EXPECT_EQ(second->title(), "Finish");
    EXPECT_EQ(second->subTitle(), "The last step");
}

// Runs `action` on `context`'s thread once `ready` holds, looking between events; after 10 s
// it runs it anyway, so that a condition that never comes fails the test's checks instead
// of leaving the wizard open.
void whenTrue(QObject* context, std::function<bool()> ready, std::function<void()> action) {
    auto* timer = new QTimer(context);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    QObject::connect(timer, &QTimer::timeout, context, [timer, ready, action, deadline] {
        if (!ready() && std::chrono::steady_clock::now() < deadline) return;
        timer->stop();
        timer->deleteLater();
        action();
    });
    timer->start(5);
}

TEST(Wizard, APumpingPageLearnsThatItWasLeftOrTheWizardClosed) {
    struct Case {
        const char* what;
        bool back;  // Back from the second page, else Cancel
    };
    for (const Case& c : {Case{"back", true}, Case{"cancel", false}}) {
        SCOPED_TRACE(c.what);
        Calls calls;
        Wizard wizard;
        auto* first = new RecordingWizardPage("first", calls, "One", "");
        auto* second = new RecordingWizardPage("second", calls, "Two", "");
        second->pumpOnRun = true;
        wizard.addPage(first);
        wizard.addPage(second);
        test::onNextModal([&](QWidget* modal) {
            auto* shown = static_cast<Wizard*>(modal);
            // The click comes while the page's loop runs: the loop keeps the wizard responsive.
            whenTrue(
                shown, [&] { return second->pumps > 0; },
                [&, shown] {
                    EXPECT_GT(second->pumps, 0);
                    test::click(
                        shown->button(c.back ? QWizard::BackButton : QWizard::CancelButton));
                    // Back leaves the wizard open on the first page: it is cancelled once the
                    // first page's work has run again.
                    if (c.back) {
                        whenTrue(
                            shown, [&] { return calls.size() >= 5; },
                            [shown] { test::click(shown->button(QWizard::CancelButton)); });
                    }
                });
            // Next once the first page's work has begun: a page left before that never runs.
            whenTrue(
                shown, [&] { return !calls.empty(); },
                [shown] { test::click(shown->button(QWizard::NextButton)); });
        });
        const bool finished = wizard.run();
        EXPECT_FALSE(finished);
        EXPECT_TRUE(second->sawCancel);
        EXPECT_EQ(calls[2], "second run");
        EXPECT_EQ(calls[3], "second left");
        if (c.back) {
            // Back shows the first page again: its work runs again; the test then cancels.
            EXPECT_EQ(calls.size(), 5u);
            EXPECT_EQ(calls.back(), "first run");
        }
    }
}

TEST(Wizard, PressCancelOfAPageEndsTheWizard) {
    Calls calls;
    Wizard wizard;
    auto* only = new RecordingWizardPage("only", calls, "Title", "Subtitle");
    wizard.addPage(only);
    test::onNextModal([&](QWidget*) { only->pressCancel(); });
    EXPECT_FALSE(wizard.run());
    EXPECT_TRUE(only->sawCancel);
}

}  // namespace
}  // namespace aircaster
