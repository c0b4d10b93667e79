#include "ui/property_sheet.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "ui/balloon.h"
#include "ui/ui_test_support.h"
#include "ui/wizard_page.h"

namespace aircaster {
namespace {

constexpr int kIdField = 112;

using Calls = std::vector<std::string>;

class RecordingPage : public PropertyPage {
public:
    RecordingPage(std::string name, Calls& calls) : name_(std::move(name)), calls_(calls) {}
    bool allowOk = true;
    bool errorOnOk = false;

    void onInit() override { calls_.push_back(name_ + " init"); }
    bool onOk() override {
        calls_.push_back(name_ + " ok");
        if (errorOnOk) showFieldError(*this, kIdField, "Please enter the known host or static IP");
        return allowOk;
    }
    bool onCancel() override {
        calls_.push_back(name_ + " cancel");
        return true;
    }
    void onHelp() override { calls_.push_back(name_ + " help"); }

private:
    std::string name_;
    Calls& calls_;
};

DialogTemplate pageTemplate(const QString& caption) {
    return [caption](DialogWindow& window) {
        window.setWindowTitle(caption);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(window.add(kIdField, new QLineEdit(&window)));
    };
}

struct SheetFixture {
    Calls calls;
    RecordingPage general{"general", calls};
    RecordingPage live{"live", calls};
    RecordingPage other{"other", calls};
    PageList list;
    SheetFixture() {
        addSettingsPage(list, general, pageTemplate("General"));
        addSettingsPage(list, live, pageTemplate("Live"));
        addSettingsPage(list, other, pageTemplate("Other"));
    }
    // Runs the sheet while `drive` acts on it.
    int run(const std::function<void(PropertySheet*)>& drive) {
        test::onNextModal([&](QWidget* modal) { drive(static_cast<PropertySheet*>(modal)); });
        return runPropertySheet(list, nullptr, "Aircaster Settings");
    }
};

TEST(PropertySheet, OkAppliesTheShownPagesInOrder) {
    SheetFixture f;
    const int result = f.run([](PropertySheet* sheet) {
        sheet->setCurrentIndex(2);
        test::click(sheet->control(kIdOk));
    });
    EXPECT_EQ(result, 1);
    // The Live page was never shown: it is neither initialised nor asked.
    EXPECT_EQ(f.calls, (Calls{"general init", "other init", "general ok", "other ok"}));
}

TEST(PropertySheet, APageThatRefusesKeepsTheSheetOpen) {
    SheetFixture f;
    f.general.allowOk = false;
    const int result = f.run([&](PropertySheet* sheet) {
        sheet->setCurrentIndex(1);
        test::click(sheet->control(kIdOk));
        EXPECT_TRUE(sheet->isVisible());
        QTest::keyClick(sheet, Qt::Key_Escape);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(f.calls, (Calls{"general init", "live init", "general ok", "live cancel"}));
}

TEST(PropertySheet, HelpButtonAndF1AskTheCurrentPage) {
    SheetFixture f;
    f.run([](PropertySheet* sheet) {
        sheet->setCurrentIndex(1);
        test::click(sheet->control(kIdHelp));
        sheet->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
        QTest::keyClick(sheet->currentPage()->control(kIdField), Qt::Key_F1);
        test::click(sheet->control(kIdCancel));
    });
    EXPECT_EQ(f.calls,
              (Calls{"general init", "live init", "live help", "live help", "live cancel"}));
}

TEST(PropertySheet, EnterInAPageFieldPressesTheSheetsOk) {
    SheetFixture f;
    const int result = f.run([](PropertySheet* sheet) {
        QTest::keyClick(sheet->currentPage()->control(kIdField), Qt::Key_Return);
    });
    EXPECT_EQ(result, 1);
}

TEST(PropertySheet, FieldErrorSwitchesToItsPageAndShowsTheBalloonThere) {
    SheetFixture f;
    f.live.errorOnOk = true;
    f.live.allowOk = false;
    f.run([&](PropertySheet* sheet) {
        sheet->setCurrentIndex(1);
        sheet->setCurrentIndex(0);  // the General page is showing when OK is pressed
        test::click(sheet->control(kIdOk));
        EXPECT_EQ(sheet->currentPage(), &f.live);
        Balloon* balloon = currentBalloon();
        ASSERT_NE(balloon, nullptr);
        EXPECT_EQ(balloon->text(), "Please enter the known host or static IP");
        QWidget* field = f.live.control(kIdField);
        EXPECT_EQ(balloon->control(), field);
        EXPECT_EQ(balloon->anchor(),
                  field->mapToGlobal(QPoint(field->width() / 2, field->height() / 2 + 2)));
        EXPECT_TRUE(test::waitUntil([&] { return field->hasFocus(); }));
        test::click(sheet->control(kIdCancel));
    });
}

// A wizard page that records its work and what the sheet asked of it.
class RecordingWizardPage : public WizardPage {
public:
    RecordingWizardPage(std::string name, Calls& calls) : name_(std::move(name)), calls_(calls) {}
    bool allowNext = true;
    bool pressOnRun = false;
    bool sawCancel = false;

    void run() override {
        calls_.push_back(name_ + " run");
        if (pressOnRun) pressNextOrFinish();
    }
    bool onOk() override {
        calls_.push_back(name_ + " next");
        return allowNext;
    }
    void onKillActive() override {
        WizardPage::onKillActive();
        sawCancel = cancelled();
    }

private:
    std::string name_;
    Calls& calls_;
};

TEST(Wizard, PagesRunWhenShownAndNextAsksTheirOnOk) {
    Calls calls;
    RecordingWizardPage first("first", calls);
    RecordingWizardPage second("second", calls);
    first.pressOnRun = true;  // the first page moves on by itself once its work is done
    PageList list;
    addWizardPage(list, first, pageTemplate("One"), "Welcome", "The first step");
    addWizardPage(list, second, pageTemplate("Two"), "Finish", "The last step");
    test::onNextModal([&](QWidget* modal) {
        auto* sheet = static_cast<PropertySheet*>(modal);
        ASSERT_TRUE(test::waitUntil([&] { return sheet->currentIndex() == 1; }));
        EXPECT_TRUE(first.sawCancel);
        ASSERT_TRUE(test::waitUntil([&] { return calls.size() == 3; }));
        // The last page shows Back and Finish instead of Next.
        EXPECT_TRUE(test::waitUntil([&] { return sheet->control(kIdSheetFinish)->isVisible(); }));
        EXPECT_FALSE(sheet->control(kIdSheetNext)->isVisible());
        second.allowNext = false;
        test::click(sheet->control(kIdSheetFinish));
        EXPECT_TRUE(sheet->isVisible());
        second.allowNext = true;
        test::click(sheet->control(kIdSheetFinish));
    });
    EXPECT_TRUE(runWizard(list, nullptr));
    EXPECT_EQ(calls,
              (Calls{"first run", "first next", "second run", "second next", "second next"}));
    EXPECT_EQ(first.wizardButtons(), kWizardNext);
    EXPECT_EQ(second.wizardButtons(), kWizardBack | kWizardFinish);
}

TEST(Wizard, CloseOfAPagePressesCancel) {
    Calls calls;
    RecordingWizardPage only("only", calls);
    PageList list;
    addWizardPage(list, only, pageTemplate("One"), "Title", "Subtitle");
    test::onNextModal([&](QWidget*) { only.close(0); });
    EXPECT_FALSE(runWizard(list, nullptr));
}

}  // namespace
}  // namespace aircaster
