#include "ui/control_utils.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "ui/dialog.h"
#include "ui/hyperlink.h"
#include "ui/key_code.h"
#include "ui/shell_open.h"
#include "ui/ui_test_support.h"

namespace aircaster {
namespace {

constexpr int kIdFirstEdit = 144;
constexpr int kIdSecondEdit = 146;
constexpr int kIdAfter = 150;
constexpr int kIdSpeeds = 116;
constexpr int kIdReport = 123;
constexpr int kIdLink = 114;
constexpr int kIdPlainLink = 115;

void buildTemplate(DialogWindow& window) {
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(window.add(kIdFirstEdit, new QLineEdit(&window)));
    layout->addWidget(window.add(kIdSecondEdit, new QLineEdit(&window)));
    layout->addWidget(window.add(kIdAfter, new QLineEdit(&window)));
    layout->addWidget(window.add(kIdSpeeds, new QComboBox(&window)));
    auto* report = window.add(kIdReport, new QTreeWidget(&window));
    report->setSelectionMode(QAbstractItemView::ExtendedSelection);
    report->setFixedWidth(400);
    layout->addWidget(report);
    layout->addWidget(window.add(kIdLink, new QLabel("Click here help about routing", &window)));
    layout->addWidget(
        window.add(kIdPlainLink, new QLabel("http://www.quillmere.example/", &window)));
}

struct UtilsFixture {
    Dialog dialog;
    DialogWindow* window;
    std::vector<std::string> opened;
    UtilsFixture() {
        window = createModeless(dialog, nullptr, buildTemplate);
        window->show();
        window->activateWindow();
        setDocumentOpenerForTesting([this](const std::string& target) {
            opened.push_back(target);
            return true;
        });
    }
    ~UtilsFixture() { setDocumentOpenerForTesting({}); }
};

TEST(ControlUtils, DisablingTheFocusedControlPassesTheFocusOn) {
    UtilsFixture f;
    QWidget* first = f.dialog.control(kIdFirstEdit);
    first->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return first->hasFocus(); }));
    enableControls(f.dialog, kIdFirstEdit, kIdSecondEdit + 1, false);
    EXPECT_FALSE(first->isEnabled());
    EXPECT_FALSE(f.dialog.control(kIdSecondEdit)->isEnabled());
    EXPECT_TRUE(f.dialog.control(kIdAfter)->isEnabled());
    EXPECT_FALSE(first->hasFocus());
    enableControls(f.dialog, kIdFirstEdit, kIdSecondEdit, true);
    EXPECT_TRUE(first->isEnabled());
}

TEST(ControlUtils, DropDownFillSelectAndPrefixSearch) {
    UtilsFixture f;
    fillDropDown(f.dialog, kIdSpeeds, {"32", "40", "48", "56", "64", "80", "96", "128"});
    EXPECT_EQ(dropDownSelection(f.dialog, kIdSpeeds), -1);
    setDropDownSelection(f.dialog, kIdSpeeds, 3);
    EXPECT_EQ(controlText(f.dialog, kIdSpeeds), "56");
    // A stored 12 finds "128"; a stored 28 finds nothing and leaves the selection alone.
    EXPECT_EQ(selectDropDownByPrefix(f.dialog, kIdSpeeds, "12"), 7);
    EXPECT_EQ(selectDropDownByPrefix(f.dialog, kIdSpeeds, "28"), -1);
    EXPECT_EQ(dropDownSelection(f.dialog, kIdSpeeds), 7);
    setDropDownSelection(f.dialog, kIdSpeeds, 99);
    EXPECT_EQ(dropDownSelection(f.dialog, kIdSpeeds), -1);
}

TEST(ControlUtils, ReportListColumnsRowsAndSelection) {
    UtilsFixture f;
    auto* report = f.dialog.controlAs<QTreeWidget>(kIdReport);
    setReportColumns(f.dialog, kIdReport, {"Name", "Device"}, {50});
    EXPECT_EQ(report->columnCount(), 2);
    EXPECT_EQ(report->columnWidth(0), report->viewport()->width() / 2);
    EXPECT_EQ(addReportRow(f.dialog, kIdReport, {"Aircaster Live 1", "[Default Sound In]"}), 0);
    EXPECT_EQ(addReportRow(f.dialog, kIdReport, {"Studio", "USB"}), 1);
    EXPECT_EQ(addReportRow(f.dialog, kIdReport, {"Hall", "Line"}), 2);
    report->topLevelItem(0)->setSelected(true);
    report->topLevelItem(1)->setSelected(true);
    selectOnlyRow(f.dialog, kIdReport, 2);
    EXPECT_EQ(selectedRows(f.dialog, kIdReport), std::vector<int>{2});
    EXPECT_EQ(report->currentItem(), report->topLevelItem(2));
    clearReportRows(f.dialog, kIdReport);
    EXPECT_EQ(report->topLevelItemCount(), 0);
}

TEST(Hyperlink, OpensItsLinkOrItsOwnText) {
    UtilsFixture f;
    makeHyperlink(f.dialog, kIdLink, QString("http://www.quillmere.example/kb/10046.html"));
    makeHyperlink(f.dialog, kIdPlainLink, std::nullopt);
    auto* link = f.dialog.controlAs<QLabel>(kIdLink);
    EXPECT_TRUE(link->font().underline());
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    test::click(link);
    QTest::mouseClick(f.dialog.control(kIdPlainLink), Qt::RightButton);
    QTest::mouseClick(link, Qt::MiddleButton);
    EXPECT_EQ(f.opened, (std::vector<std::string>{"http://www.quillmere.example/kb/10046.html",
                                                  "http://www.quillmere.example/"}));
}

TEST(Hyperlink, ALongLinkIsCutAndAClickOpensItOnce) {
    UtilsFixture f;
    makeHyperlink(f.dialog, kIdLink, QString(300, 'a'));
    makeHyperlink(f.dialog, kIdLink, QString(400, 'b'));
    test::click(f.dialog.control(kIdLink));
    ASSERT_EQ(f.opened.size(), 1u);
    EXPECT_EQ(f.opened[0], std::string(kMaxLinkLength, 'b'));
}

TEST(KeyCode, ModifierBitsAndKeyCodes) {
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        int code;
    };
    const Case cases[] = {
        {Qt::Key_S, Qt::ControlModifier, 0x20053},
        {Qt::Key_C, Qt::ControlModifier, 0x20043},
        {Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, 0x60053},
        {Qt::Key_F4, Qt::AltModifier, 0x10073},
        {Qt::Key_F1, Qt::NoModifier, 0x70},
        {Qt::Key_5, Qt::NoModifier, 0x35},
        {Qt::Key_Escape, Qt::NoModifier, 0x1B},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keyCodeWithModifiers(c.key, c.modifiers), c.code) << std::hex << c.key;
    }
}

}  // namespace
}  // namespace aircaster
