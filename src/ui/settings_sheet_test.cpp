/*
 * Drives the settings sheet through its controls and checks the pages, the settings store and the
 * firewall prompt. Tests with a SheetFixture act in the callback of run, while the sheet is open,
 * and read the store after run has returned, when the sheet has written its values or dropped
 * them. Settings that a page should show are written before the run, since a page is filled when
 * it is first shown. The last two tests set up their own settings root and call the prompt and the
 * Settings command directly.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>

#include "core/settings.h"
#include "ui/firewall_prompt.h"
#include "ui/pictures.h"
#include "ui/settings_sheet.h"
#include "ui/ui_test_support.h"
#include "web/web_test_support.h"

namespace aircaster {
namespace {

using test::SheetFixture;

// Counts from 0 in the order in which the sheet adds its pages: General 0, Live 1, Recordings 2,
// Other 3.
constexpr int kOtherPageIndex = 3;

TEST(SettingsSheet, HasItsCaptionAndFourPagesInOrder) {
    SheetFixture f;
    QString caption;
    QStringList tabs;
    f.run([&](PropertySheet* sheet) {
        caption = sheet->windowTitle();
        // Two icons without any sizes would also compare equal, so this check makes sure that
        // there is an icon at all.
        EXPECT_FALSE(sheet->windowIcon().availableSizes().isEmpty());
        EXPECT_EQ(sheet->windowIcon().availableSizes(), programIcon().availableSizes());
        auto* tabWidget = sheet->findChild<QTabWidget*>();
        // A failed ASSERT leaves only the callback, not the test; tabs would then stay empty and
        // fail the comparison after the run.
        ASSERT_NE(tabWidget, nullptr);
        for (int i = 0; i < tabWidget->count(); ++i) tabs << tabWidget->tabText(i);
        EXPECT_EQ(sheet->currentIndex(), 0);
    });
    EXPECT_EQ(caption, "Aircaster Settings");
    EXPECT_EQ(tabs, (QStringList{"General", "Live", "Recordings", "Other"}));
}

// The custom banner's path and link with their labels.
constexpr const char* kBannerFields[] = {"bannerPath", "bannerPathLabel", "bannerUrl",
                                         "bannerUrlLabel"};

TEST(OtherPage, BannerFieldsFollowTheCustomBannerChoice) {
    SheetFixture f;
    writeText(setting::kPublisherHomePage, "http://home.example/");
    // The page exists from the sheet's construction on, so the reference can be taken before the
    // page is first shown.
    OtherPage& page = f.sheet.other();
    EXPECT_TRUE(f.run([&](PropertySheet* sheet) {
        sheet->setCurrentIndex(kOtherPageIndex);
        EXPECT_TRUE(test::find<QRadioButton>(&page, "defaultBanner")->isChecked());
        // A link never stored shows the publisher's home page.
        EXPECT_EQ(test::find<QLineEdit>(&page, "bannerUrl")->text(), "http://home.example/");
        // Checked before and after the click, so that fields which are enabled from the start, or
        // never become enabled, both fail.
        for (const char* name : kBannerFields) {
            EXPECT_FALSE(test::find(&page, name)->isEnabled()) << name;
        }
        test::clickIndicator(test::find<QRadioButton>(&page, "customBanner"));
        for (const char* name : kBannerFields) {
            EXPECT_TRUE(test::find(&page, name)->isEnabled()) << name;
        }
        test::typeInto(test::find(&page, "bannerPath"), " /srv/banner.jpg ");
        test::typeInto(test::find(&page, "bannerUrl"), "  http://station.example/  ");
        test::click(test::find(sheet, "ok"));
    }));
    // Read only after the run, because the page writes its values when OK asks it to.
    EXPECT_TRUE(readBool(setting::kCustomAsxBanner));
    // The path is stored as typed, the link without the blanks around it.
    EXPECT_EQ(readText(setting::kCustomAsxBannerPath), " /srv/banner.jpg ");
    EXPECT_EQ(readText(setting::kCustomAsxBannerUrl), "http://station.example/");
}

TEST(OtherPage, ShowsTheStoredBanner) {
    SheetFixture f;
    writeBool(setting::kCustomAsxBanner, true);
    writeText(setting::kCustomAsxBannerPath, "/srv/b.jpg");
    writeText(setting::kCustomAsxBannerUrl, "");
    OtherPage& page = f.sheet.other();
    f.run([&](PropertySheet* sheet) {
        sheet->setCurrentIndex(kOtherPageIndex);
        EXPECT_TRUE(test::find<QRadioButton>(&page, "customBanner")->isChecked());
        EXPECT_EQ(test::find<QLineEdit>(&page, "bannerPath")->text(), "/srv/b.jpg");
        // A stored empty link stays empty.
        EXPECT_EQ(test::find<QLineEdit>(&page, "bannerUrl")->text(), "");
        EXPECT_TRUE(test::find(&page, "bannerUrl")->isEnabled());
    });
}

// Cancel writes nothing of the General and Other pages; what the Live page's buttons wrote
// stays. OK asks only the pages that were shown.
TEST(SettingsSheet, CancelKeepsOnlyTheLivePagesWrites) {
    SheetFixture f;
    writeInt(setting::kLiveSources, 2);
    EXPECT_FALSE(f.run([&](PropertySheet* sheet) {
        test::typeInto(test::find(&f.sheet.general(), "serverPort"), "8000");
        sheet->setCurrentIndex(1);
        // This button writes to the store at once, taking the number of sources from 2 to 1, so
        // the Escape below cannot undo it.
        test::click(test::find(&f.sheet.live(), "decrease"));
        sheet->setCurrentIndex(kOtherPageIndex);
        test::clickIndicator(test::find<QRadioButton>(&f.sheet.other(), "customBanner"));
        // Escape closes the sheet as Cancel does, so run returns false.
        QTest::keyClick(sheet, Qt::Key_Escape);
    }));
    EXPECT_EQ(readInt(setting::kLiveSources), 1);
    // The fallback "none" comes back only if nothing was stored. Reading the port as a number
    // could not tell an unset key from a stored default.
    EXPECT_EQ(readText(setting::kServerPort.section, setting::kServerPort.key, "none"), "none");
    EXPECT_EQ(readText(setting::kCustomAsxBanner.section, setting::kCustomAsxBanner.key, "none"),
              "none");
    EXPECT_TRUE(f.calls.applied.empty());

    SheetFixture again;
    // Only the first page has been shown when OK is pressed, so the Other page is not asked to
    // write and its banner key stays unset.
    EXPECT_TRUE(again.run([&](PropertySheet* sheet) { test::click(test::find(sheet, "ok")); }));
    EXPECT_EQ(readInt(setting::kServerPort), 85);
    EXPECT_EQ(readText(setting::kCustomAsxBanner.section, setting::kCustomAsxBanner.key, "none"),
              "none");
}

// The first-time firewall prompt with firewalld running: an information box without owner,
// once per new port.
TEST(FirewallPrompt, ShownOncePerNewPort) {
    testing::ScopedAircasterRoot root;
    testing::FirewallCmdStandIn firewalld(true);
    test::BoxAnswerer answerer({QMessageBox::Ok});
    writeInt(setting::kServerPort, 8123);
    confirmFirewallOnDesktop();
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen()[0].title, "WebServer Starting");
    EXPECT_EQ(answerer.seen()[0].text,
              "Aircaster will now attempt to start its internal web server. You must click "
              "Unblock or Allow to any of the following prompts to allow other computers to "
              "connect to this computer over the network.");
    EXPECT_EQ(answerer.seen()[0].icon, QMessageBox::Information);
    EXPECT_EQ(answerer.seen()[0].parent, nullptr);
    // The prompt remembers the port it was shown for. The next call finds 8123 again and shows
    // nothing, while 8124 further down differs and brings a second box.
    EXPECT_EQ(readInt(setting::kPreviousServerPort), 8123);
    confirmFirewallOnDesktop();
    EXPECT_EQ(answerer.seen().size(), 1u);
    writeInt(setting::kServerPort, 8124);
    confirmFirewallOnDesktop();
    EXPECT_EQ(answerer.seen().size(), 2u);
}

// Closing the sheet, whatever the button, runs the firewall prompt and then the restart.
TEST(SettingsSheet, ClosingRunsTheFirewallPromptAndThenTheRestart) {
    testing::ScopedAircasterRoot root;
    testing::FirewallCmdStandIn firewalld(true);
    writeInt(setting::kServerPort, 8200);
    test::BoxAnswerer answerer({QMessageBox::Ok});
    // Holds the number of boxes seen at the time of each restart, which proves the order: a first
    // entry of 0 would mean that the restart ran before the prompt.
    std::vector<size_t> boxesAtRestart;
    auto restart = [&] { boxesAtRestart.push_back(answerer.seen().size()); };
    // Both rounds use port 8200, so the first finds a new port and the second a known one.
    for (int round = 0; round < 2; ++round) {
        // Set up anew in each round, as it serves the next modal window only, and before the call,
        // which returns after the sheet has closed.
        test::onNextModal([](QWidget* modal) {
            auto* sheet = dynamic_cast<PropertySheet*>(modal);
            ASSERT_NE(sheet, nullptr);
            test::click(test::find(sheet, "cancel"));
        });
        EXPECT_FALSE(showSettingsSheet(nullptr, restart));
    }
    // The prompt came once, before the first restart; the second close had no new port.
    EXPECT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(boxesAtRestart, (std::vector<size_t>{1, 1}));
}

}  // namespace
}  // namespace aircaster
