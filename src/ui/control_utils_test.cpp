/*
 * Exercises the control helpers, the report list and the hyperlink labels on one shared window.
 * The fixture shows that window and swaps the document opener for one that records its targets, so
 * a click on a link opens nothing and can be checked through the opened list. Focus tests need the
 * window to be active, and they turn the event loop until the focus has arrived.
 */
#include "ui/control_utils.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "ui/hyperlink.h"
#include "ui/report_list.h"
#include "ui/shell_open.h"
#include "ui/ui_test_support.h"

namespace aircaster {
namespace {

// A shown window with the kinds of controls the utilities work on.
struct UtilsFixture {
    QWidget window;
    QLineEdit* firstEdit = new QLineEdit(&window);
    QLineEdit* secondEdit = new QLineEdit(&window);
    QLineEdit* after = new QLineEdit(&window);
    QComboBox* speeds = new QComboBox(&window);
    ReportList* report = new ReportList(QAbstractItemView::ExtendedSelection, &window);
    QLabel* link = new QLabel("Click here help about routing", &window);
    QLabel* plainLink = new QLabel("http://www.quillmere.example/", &window);
    std::vector<std::string> opened;
    UtilsFixture() {
        auto* layout = new QVBoxLayout(&window);
        // A fixed width gives the report list a definite viewport for the column width check.
        report->setFixedWidth(400);
        for (QWidget* w : std::initializer_list<QWidget*>{firstEdit, secondEdit, after, speeds,
                                                          report, link, plainLink}) {
            layout->addWidget(w);
        }
        window.show();
        window.activateWindow();
        setDocumentOpenerForTesting([this](const std::string& target) {
            // Returning true reports the document as opened.
            opened.push_back(target);
            return true;
        });
    }
    // The recording opener captures this fixture, so it must be replaced before the fixture goes.
    ~UtilsFixture() { setDocumentOpenerForTesting({}); }
};

TEST(ControlUtils, DisablingTheFocusedControlPassesTheFocusOn) {
    UtilsFixture f;
    QWidget* first = f.firstEdit;
    first->setFocus();
    // Without the focus on the first field, disabling it would not take the path under test.
    ASSERT_TRUE(test::waitTurningEvents([&] { return first->hasFocus(); }));
    enableControl(f.firstEdit, false);
    // Disabling the first field hands the focus to the second, so this call has to pass it on once
    // more. The focus chain follows the order of creation, which makes the third field next.
    enableControl(f.secondEdit, false);
    EXPECT_FALSE(first->isEnabled());
    EXPECT_FALSE(f.secondEdit->isEnabled());
    EXPECT_TRUE(f.after->isEnabled());
    EXPECT_FALSE(first->hasFocus());
    enableControl(f.firstEdit, true);
    enableControl(f.secondEdit, true);
    EXPECT_TRUE(first->isEnabled());
}

TEST(ControlUtils, DropDownFillSelectAndPrefixSearch) {
    UtilsFixture f;
    fillDropDown(f.speeds, {"32", "40", "48", "56", "64", "80", "96", "128"});
    // Filling alone must leave nothing selected, although Qt would pick the first entry.
    EXPECT_EQ(f.speeds->currentIndex(), -1);
    setDropDownSelection(f.speeds, 3);
    EXPECT_EQ(f.speeds->currentText(), "56");
    // A stored 12 finds "128"; a stored 28 finds nothing and leaves the selection alone.
    EXPECT_EQ(selectDropDownByPrefix(f.speeds, "12"), 7);
    EXPECT_EQ(selectDropDownByPrefix(f.speeds, "28"), -1);
    EXPECT_EQ(f.speeds->currentIndex(), 7);
    // The list has 8 entries, so 99 is out of range and must clear the selection of entry 7.
    setDropDownSelection(f.speeds, 99);
    EXPECT_EQ(f.speeds->currentIndex(), -1);
}

TEST(ControlUtils, ReportListColumnsRowsAndSelection) {
    UtilsFixture f;
    ReportList* report = f.report;
    // One width is given for two columns: 50 is a share in percent, so the first column takes half
    // of the viewport.
    report->setColumns({"Name", "Device"}, {50});
    EXPECT_EQ(report->columnCount(), 2);
    EXPECT_EQ(report->columnWidth(0), report->viewport()->width() / 2);
    // addRow() returns the index of the new row, counted from 0.
    EXPECT_EQ(report->addRow({"Aircaster Live 1", "[Default Sound In]"}), 0);
    EXPECT_EQ(report->addRow({"Studio", "USB"}), 1);
    EXPECT_EQ(report->addRow({"Hall", "Line"}), 2);
    report->topLevelItem(0)->setSelected(true);
    report->topLevelItem(1)->setSelected(true);
    // Two rows are selected beforehand, so the check fails if selectOnly() merely adds its row to
    // the selection.
    report->selectOnly(2);
    EXPECT_EQ(report->selectedRows(), std::vector<int>{2});
    EXPECT_EQ(report->currentItem(), report->topLevelItem(2));
    report->clear();
    EXPECT_EQ(report->topLevelItemCount(), 0);
}

TEST(Hyperlink, OpensItsLinkOrItsOwnText) {
    UtilsFixture f;
    // The first label gets a target that differs from its text; the second gets none and must open
    // the text it shows.
    makeHyperlink(f.link, QString("http://www.quillmere.example/kb/10046.html"));
    makeHyperlink(f.plainLink, std::nullopt);
    QLabel* link = f.link;
    EXPECT_TRUE(link->font().underline());
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    test::click(link);
    QTest::mouseClick(f.plainLink, Qt::RightButton);
    // The middle button must not open anything. The list below therefore holds two targets, one
    // from the left click and one from the right click on the other label.
    QTest::mouseClick(link, Qt::MiddleButton);
    EXPECT_EQ(f.opened, (std::vector<std::string>{"http://www.quillmere.example/kb/10046.html",
                                                  "http://www.quillmere.example/"}));
}

TEST(Hyperlink, ALongLinkIsCutAndAClickOpensItOnce) {
    UtilsFixture f;
    makeHyperlink(f.link, QString(300, 'a'));
    // The second call must replace the first link: one click then gives one target, made of the
    // letter b.
    makeHyperlink(f.link, QString(400, 'b'));
    test::click(f.link);
    ASSERT_EQ(f.opened.size(), 1u);
    // Of the 400 characters given, only the first kMaxLinkLength may reach the opener.
    EXPECT_EQ(f.opened[0], std::string(kMaxLinkLength, 'b'));
}

}  // namespace
}  // namespace aircaster
