#include "ui/setup_wizard.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/standard_error.h"
#include "testing/temp_folder.h"
#include "ui/ui_test_support.h"

namespace aircaster {
namespace {

// Stands for the installing page: the test never gets that far unless it agreed.
class NextPage : public WizardPage {
public:
    NextPage() : WizardPage(QStringLiteral("Installing"), QString()) {}
    void run() override { ++runs; }
    int runs = 0;
};

// A radio button stretched across its row takes clicks only on its circle and text.
void clickRadio(QRadioButton* button) {
    // The style works out the circle from the option's rectangle and state, so the option is
    // filled from the button first.
    QStyleOptionButton option;
    option.initFrom(button);
    const QRect circle =
        button->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, button);
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, circle.center());
}

// The licence is added first and so is the page shown first. The wizard owns both pages, and the
// pointers stay valid as long as it does. It is shown with show() and not run modally, so the test
// body itself goes on and can click.
struct LicenceWizard {
    Wizard wizard;
    LicencePage* licence = new LicencePage;
    NextPage* next = new NextPage;
    LicenceWizard() {
        wizard.addPage(licence);
        wizard.addPage(next);
        wizard.show();
    }
    QAbstractButton* button(QWizard::WizardButton which) { return wizard.button(which); }
    bool shows(QWizard::WizardButton which) {
        // Both conditions count: before a choice is made Next can be seen but not pressed.
        return button(which)->isVisible() && button(which)->isEnabled();
    }
};

TEST(SetupWizard, TheLicenceChoiceDecidesTheButtons) {
    LicenceWizard s;
    ASSERT_TRUE(test::waitTurningEvents([&] { return s.wizard.currentPage() == s.licence; }));
    EXPECT_EQ(s.licence->title(), "Licence Agreement");
    auto* terms = test::find<QPlainTextEdit>(s.licence, "terms");
    EXPECT_TRUE(terms->isReadOnly());
    EXPECT_TRUE(terms->toPlainText().contains("7. "));
    auto* agree = test::find<QRadioButton>(s.licence, "agree");
    auto* disagree = test::find<QRadioButton>(s.licence, "disagree");
    // Nothing chosen: nothing to press but Cancel.
    EXPECT_FALSE(agree->isChecked() || disagree->isChecked());
    EXPECT_FALSE(s.shows(QWizard::NextButton));
    EXPECT_FALSE(s.shows(QWizard::FinishButton));

    // The choice goes back and forth.
    for (int round = 0; round < 2; ++round) {
        // The second round starts with "agree" checked and Next on show, so it proves that the
        // first switch back left nothing behind that hinders another refusal.
        clickRadio(disagree);
        ASSERT_TRUE(test::waitTurningEvents([&] { return s.shows(QWizard::FinishButton); }));
        EXPECT_EQ(s.button(QWizard::FinishButton)->text(), "Close");
        // Next must be gone here, not merely disabled, so isVisible is asked rather than shows.
        EXPECT_FALSE(s.button(QWizard::NextButton)->isVisible());
        clickRadio(agree);
        ASSERT_TRUE(test::waitTurningEvents([&] { return s.shows(QWizard::NextButton); })) << round;
        EXPECT_TRUE(agree->isChecked());
        EXPECT_FALSE(s.button(QWizard::FinishButton)->isVisible());
    }

    // Close ends the wizard without installing, and without asking.
    clickRadio(disagree);
    ASSERT_TRUE(test::waitTurningEvents([&] { return s.shows(QWizard::FinishButton); }));
    // No box is expected. If one came up, it would be answered instead of blocking the test, and
    // the record in seen() would make the check below fail.
    test::BoxAnswerer boxes({QMessageBox::Ok});
    test::click(s.button(QWizard::FinishButton));
    ASSERT_TRUE(test::waitTurningEvents([&] { return !s.wizard.isVisible(); }));
    // Rejected although Finish was clicked, because validatePage refuses the finish and cancels
    // instead.
    EXPECT_EQ(s.wizard.result(), QDialog::Rejected);
    EXPECT_TRUE(boxes.seen().empty());
    EXPECT_EQ(s.next->runs, 0);
}

TEST(SetupWizard, CancelAsksWhetherToExitSetup) {
    LicenceWizard s;
    ASSERT_TRUE(test::waitTurningEvents([&] { return s.wizard.currentPage() == s.licence; }));
    // The first answer keeps the wizard open, the second lets it close; Escape asks too.
    test::BoxAnswerer boxes({QMessageBox::Cancel, QMessageBox::Ok});
    test::click(s.button(QWizard::CancelButton));
    ASSERT_TRUE(test::waitTurningEvents([&] { return boxes.seen().size() == 1; }));
    // seen() grows before the box's button is clicked, so the count alone does not tell that the
    // box has gone. Escape should reach the wizard and not a box still open above it.
    ASSERT_TRUE(test::waitTurningEvents([&] {
        return !QApplication::activeModalWidget() || QApplication::activeModalWidget() == &s.wizard;
    }));
    EXPECT_TRUE(s.wizard.isVisible());
    QTest::keyClick(&s.wizard, Qt::Key_Escape);
    ASSERT_TRUE(test::waitTurningEvents([&] { return !s.wizard.isVisible(); }));
    ASSERT_EQ(boxes.seen().size(), 2u);
    for (const auto& box : boxes.seen()) {
        EXPECT_EQ(box.title, "Exit Setup");
        EXPECT_EQ(box.icon, QMessageBox::Question);
        EXPECT_TRUE(
            box.text.startsWith("Setup is not complete. If you quit now, the program "
                                "will not be installed."));
        EXPECT_TRUE(box.text.endsWith("Exit Setup?"));
        // The question belongs to the licence page, since mayCancel passes the page itself as the
        // parent.
        EXPECT_EQ(box.parent, s.licence);
    }
    EXPECT_EQ(s.next->runs, 0);
}

TEST(SetupWizard, AFailedCopyTellsWhyAndClosesTheWizard) {
    testing::ScopedAircasterRoot root;
    // Bytes without a package's trailer: the copy refuses them before it writes a file.
    const std::string package = root / "aircaster-1.01-setup";
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before the copy opens it.
    std::ofstream(package) << "not a package";
    const std::string folder = root / "machine/opt/Quillmere/Aircaster";
    for (bool quiet : {false, true}) {
        InstallerStart start;
        start.packagePath = package.c_str();
        start.folder = folder.c_str();
        start.quiet = quiet;
        // Set up before runSetupPages, which does not return until the wizard has ended; the
        // answering timer fires while the wizard's event loop runs.
        test::BoxAnswerer boxes({QMessageBox::Ok});
        if (!quiet) {
            // The licence comes first: agree, and go on to the copy.
            test::onNextModal([](QWidget* modal) {
                auto* wizard = static_cast<QWizard*>(modal);
                clickRadio(wizard->findChild<QRadioButton*>(QStringLiteral("agree")));
                // No wait is needed between the two clicks: the toggle signal is handled within
                // the first one, so Next is already enabled.
                test::click(wizard->button(QWizard::NextButton));
            });
        }
        const std::string said = testing::captureStandardError([&] { runSetupPages(start); });
        EXPECT_FALSE(start.installed) << quiet;
        // Without questions the message goes to standard error, with no box to close.
        if (quiet) {
            EXPECT_TRUE(boxes.seen().empty());
            // Searched for rather than compared whole, because setLine also writes its progress
            // lines to standard error when quiet.
            EXPECT_NE(said.find("Install Error: Installation file corrupt."), std::string::npos)
                << said;
        } else {
            // Exactly one box: the cancel that follows the failed copy must not bring up the "Exit
            // Setup" question as well.
            ASSERT_EQ(boxes.seen().size(), 1u);
            EXPECT_EQ(boxes.seen()[0].title, "Install Error");
            EXPECT_EQ(boxes.seen()[0].icon, QMessageBox::Critical);
            EXPECT_TRUE(boxes.seen()[0].text.startsWith("Installation file corrupt."));
        }
    }
}

}  // namespace
}  // namespace aircaster
