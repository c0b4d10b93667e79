#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <filesystem>

#include "core/settings.h"
#include "ui/balloon.h"
#include "ui/open_pages.h"
#include "ui/other_page.h"
#include "ui/shell_open.h"
#include "ui/ui_test_support.h"

namespace aircaster {
namespace {

using test::SheetFixture;

// Host field errors, through the keys and clicks a user makes. OK is clicked while another
// page is showing, so the error must bring the General page forward first, or Enter is
// pressed in the host field.
TEST(GeneralPage, HostFieldErrorsKeepTheSheetOpenAfterTheEarlierWrites) {
    struct Case {
        const char* name;
        bool knownHost;  // click "Use this specified known domain or public IP"
        QString typed;
        bool enter;  // Enter in the host field instead of OK from the Other page
        bool refused;
        std::string storedHost;  // after OK, when accepted
    };
    const Case cases[] = {
        {"empty known host", true, "", false, true, ""},
        {"empty known host, Enter", true, "", true, true, ""},
        {"known host of blanks only", true, "     ", true, true, ""},
        {"known host with blanks around it", true, "  radio.example.org  ", true, false,
         "radio.example.org"},
        // The host box is disabled for a static IP: typing does not reach it.
        {"static IP", false, "typed", false, false, "old.example.org"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SheetFixture f;
        writeText(setting::kHost, "old.example.org");
        writeInt(setting::kDialUpKbps, 16);
        writeInt(setting::kBroadBandKbps, 96);
        GeneralPage& page = f.sheet.general();
        bool stillOpen = false;
        SettingsPage* currentAfterOk = nullptr;
        QString balloonText;
        QWidget* balloonControl = nullptr;
        QWidget* hostField = nullptr;
        const bool ok = f.run([&](PropertySheet* sheet) {
            hostField = test::find(&page, "host");
            test::clickIndicator(
                test::find<QRadioButton>(&page, c.knownHost ? "hostKnown" : "directAddress"));
            test::typeInto(test::find(&page, "host"), c.typed);
            test::typeInto(test::find(&page, "serverPort"), "8080");
            if (c.enter) {
                QTest::keyClick(test::find(&page, "host"), Qt::Key_Return);
            } else {
                sheet->setCurrentIndex(3);
                test::click(test::find(sheet, "ok"));
            }
            stillOpen = sheet->isVisible();
            if (!stillOpen) return;
            currentAfterOk = sheet->currentPage();
            if (Balloon* balloon = currentBalloon()) {
                balloonText = balloon->text();
                balloonControl = balloon->control();
            }
            // The focus goes to the field in question.
            EXPECT_TRUE(
                test::waitTurningEvents([&] { return test::find(&page, "host")->hasFocus(); }));
            test::click(test::find(sheet, "cancel"));
        });
        EXPECT_EQ(ok, !c.refused);
        // Written before the host is looked at, also when it is refused.
        ASSERT_EQ(f.calls.applied.size(), 1u);
        EXPECT_EQ(readInt(setting::kServerPort), 8080);
        EXPECT_EQ(readBool(setting::kHostKnown), c.knownHost);
        if (c.refused) {
            EXPECT_TRUE(stillOpen);
            EXPECT_EQ(currentAfterOk, &page);
            EXPECT_EQ(balloonText, "Please enter the known host or static IP");
            EXPECT_EQ(balloonControl, hostField);
            // Not written: the host and the speeds.
            EXPECT_EQ(readText(setting::kHost), "old.example.org");
            EXPECT_EQ(readInt(setting::kDialUpKbps), 16);
            EXPECT_EQ(readInt(setting::kBroadBandKbps), 96);
        } else {
            EXPECT_EQ(readText(setting::kHost), c.storedHost);
            EXPECT_EQ(readInt(setting::kDialUpKbps), 16);
            EXPECT_EQ(readInt(setting::kBroadBandKbps), 96);
        }
    }
}

TEST(GeneralPage, ShowsTheStoredValues) {
    SheetFixture f;
    f.calls.startup = {true, 3};
    writeInt(setting::kServerPort, 8000);
    writeBool(setting::kHostKnown, true);
    writeText(setting::kHost, "radio.example.org");
    writeInt(setting::kDialUpKbps, 40);
    writeInt(setting::kBroadBandKbps, 192);
    GeneralPage& page = f.sheet.general();
    f.run([&](PropertySheet*) {
        EXPECT_TRUE(test::find<QCheckBox>(&page, "runAtStart")->isChecked());
        auto* choice = test::find<QComboBox>(&page, "startupChoice");
        ASSERT_EQ(choice->count(), 5);
        EXPECT_EQ(choice->itemText(0), "Run when any user logs on");
        EXPECT_EQ(choice->currentText(), "Run as Service (before logon). Show this user only.");
        EXPECT_EQ(test::find<QSpinBox>(&page, "serverPort")->text(), "8000");
        EXPECT_TRUE(test::find<QRadioButton>(&page, "hostKnown")->isChecked());
        EXPECT_FALSE(test::find<QRadioButton>(&page, "directAddress")->isChecked());
        EXPECT_EQ(test::find<QLineEdit>(&page, "host")->text(), "radio.example.org");
        EXPECT_EQ(test::find<QComboBox>(&page, "dialUpSpeed")->currentText(), "40");
        EXPECT_EQ(test::find<QComboBox>(&page, "broadBandSpeed")->currentText(), "192");
        EXPECT_EQ(test::find<QComboBox>(&page, "broadBandSpeed")->count(), 10);
        auto* link = test::find<QLabel>(&page, "routingLink");
        EXPECT_TRUE(link->font().underline());
        EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(0, 0, 192));
    });
}

// The lists select the first entry that begins with the stored number. OK keeps the stored
// number unless the user picked an entry: a list left unselected, or one showing the entry a
// longer number begins ("128" for 12), writes nothing back.
TEST(GeneralPage, SpeedListsSelectByPrefixAndKeepTheStoredNumberUnlessPicked) {
    struct Case {
        const char* name;
        const char* dialUp;  // stored text; "" leaves it unset
        const char* broadBand;
        // Read first, so that they are the values in force when the stored ones are outside
        // the range; "" reads nothing first.
        const char* dialUpBefore;
        const char* broadBandBefore;
        QString dialUpShown, broadBandShown;
        int dialUpPick, broadBandPick;  // the entry the user picks with the keys; -1 none
        std::string dialUpStored, broadBandStored;  // the text stored after OK
    };
    const Case cases[] = {
        {"entries shown", "24", "56", "", "", "24", "56", -1, -1, "24", "56"},
        {"defaults", "", "", "", "", "24", "56", -1, -1, "", ""},
        {"no entry begins with them", "28", "300", "", "", "", "", -1, -1, "28", "300"},
        {"a longer entry", "9", "12", "", "", "", "128", -1, -1, "9", "12"},
        // Outside the engine's range: the page shows the value in force and keeps the text.
        {"outside the range", "7", "-5", "40", "192", "40", "192", -1, -1, "7", "-5"},
        {"picked", "28", "12", "", "", "", "128", 0, 9, "8", "256"},
        {"picked the entry shown", "24", "12", "", "", "24", "128", 3, 7, "24", "128"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SheetFixture f;
        const auto store = [](const IntSetting& s, const char* before, const char* text) {
            if (*before) {
                writeText(s.section, s.key, before);
                readInt(s);
            }
            if (*text) writeText(s.section, s.key, text);
        };
        store(setting::kDialUpKbps, c.dialUpBefore, c.dialUp);
        store(setting::kBroadBandKbps, c.broadBandBefore, c.broadBand);
        GeneralPage& page = f.sheet.general();
        EXPECT_TRUE(f.run([&](PropertySheet* sheet) {
            auto* dialUp = test::find<QComboBox>(&page, "dialUpSpeed");
            auto* broadBand = test::find<QComboBox>(&page, "broadBandSpeed");
            EXPECT_EQ(dialUp->currentText(), c.dialUpShown);
            EXPECT_EQ(broadBand->currentText(), c.broadBandShown);
            // A pick as a user makes it: the first entry, then down to the wanted one.
            for (auto [list, pick] :
                 {std::pair{dialUp, c.dialUpPick}, {broadBand, c.broadBandPick}}) {
                if (pick < 0) continue;
                list->setFocus();
                QTest::keyClick(list, Qt::Key_Home);
                for (int i = 0; i < pick; ++i) QTest::keyClick(list, Qt::Key_Down);
                EXPECT_EQ(list->currentIndex(), pick);
            }
            QTest::keyClick(sheet, Qt::Key_Return);
        }));
        const auto stored = [](const IntSetting& s) { return readText(s.section, s.key, ""); };
        EXPECT_EQ(stored(setting::kDialUpKbps), c.dialUpStored);
        EXPECT_EQ(stored(setting::kBroadBandKbps), c.broadBandStored);
    }
}

TEST(GeneralPage, ChosenSpeedsAndStartupChoiceAreWrittenOnOk) {
    SheetFixture f;
    f.calls.startup = {false, 0};
    GeneralPage& page = f.sheet.general();
    EXPECT_TRUE(f.run([&](PropertySheet* sheet) {
        auto* choice = test::find<QComboBox>(&page, "startupChoice");
        EXPECT_FALSE(choice->isEnabled());
        test::clickIndicator(test::find<QCheckBox>(&page, "runAtStart"));
        EXPECT_TRUE(choice->isEnabled());
        choice->setFocus();
        QTest::keyClick(choice, Qt::Key_Down);
        QTest::keyClick(choice, Qt::Key_Down);
        auto* dialUp = test::find<QComboBox>(&page, "dialUpSpeed");
        dialUp->setFocus();
        QTest::keyClick(dialUp, Qt::Key_End);
        auto* broadBand = test::find<QComboBox>(&page, "broadBandSpeed");
        broadBand->setFocus();
        QTest::keyClick(broadBand, Qt::Key_Home);
        test::click(test::find(sheet, "ok"));
    }));
    ASSERT_EQ(f.calls.applied.size(), 1u);
    EXPECT_TRUE(f.calls.applied[0].checked);
    EXPECT_EQ(f.calls.applied[0].index, 2);
    EXPECT_EQ(readInt(setting::kDialUpKbps), 40);
    EXPECT_EQ(readInt(setting::kBroadBandKbps), 32);
    EXPECT_EQ(readInt(setting::kServerPort), 85);
}

TEST(GeneralPage, HostFieldIsEnabledOnlyForAKnownHost) {
    SheetFixture f;
    GeneralPage& page = f.sheet.general();
    f.run([&](PropertySheet*) {
        QWidget* host = test::find(&page, "host");
        EXPECT_FALSE(host->isEnabled());
        test::clickIndicator(test::find<QRadioButton>(&page, "hostKnown"));
        EXPECT_TRUE(host->isEnabled());
        test::clickIndicator(test::find<QRadioButton>(&page, "directAddress"));
        EXPECT_FALSE(host->isEnabled());
    });
}

// The port box keeps to 1..65535, typed or stepped: a digit that would leave the range is
// not taken.
TEST(GeneralPage, PortBoxKeepsItsRange) {
    struct Case {
        QString typed;
        int keyUps;
        int written;
    };
    const Case cases[] = {{"80", 0, 80},       {"65533", 3, 65535}, {"99999", 0, 9999},
                          {"40000", 0, 40000}, {"1", 0, 1},         {"32001", 0, 32001}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        SheetFixture f;
        GeneralPage& page = f.sheet.general();
        f.run([&](PropertySheet* sheet) {
            QWidget* port = test::find(&page, "serverPort");
            test::typeInto(port, c.typed);
            for (int i = 0; i < c.keyUps; ++i) QTest::keyClick(port, Qt::Key_Up);
            test::click(test::find(sheet, "ok"));
        });
        EXPECT_EQ(readInt(setting::kServerPort), c.written);
    }
}

// OK without a change of the port keeps what is stored: a port the box shows as it is, and a
// stored text the web server does not use (the box shows the port in force) alike.
TEST(GeneralPage, AStoredPortSurvivesOkWithoutAChange) {
    struct Case {
        const char* stored;  // "" leaves it unset
        const char* before;  // read first, so that it is the port in force; "" none
        QString shown;
    };
    const Case cases[] = {{"40000", "", "40000"},    {"65535", "", "65535"}, {"8795", "", "8795"},
                          {"70000", "8000", "8000"}, {"0", "8001", "8001"},  {"", "", "85"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        SheetFixture f;
        const auto& port = setting::kServerPort;
        if (*c.before) {
            writeText(port.section, port.key, c.before);
            readInt(port);
        }
        if (*c.stored) writeText(port.section, port.key, c.stored);
        GeneralPage& page = f.sheet.general();
        EXPECT_TRUE(f.run([&](PropertySheet* sheet) {
            EXPECT_EQ(test::find<QSpinBox>(&page, "serverPort")->text(), c.shown);
            test::click(test::find(sheet, "ok"));
        }));
        EXPECT_EQ(readText(port.section, port.key, ""), c.stored);
    }
}

// Held down, the arrows step by 1, then by 10 after a second, by 100 after five. While an arrow
// is held, the box's repeat timer steps it; here the test steps it at chosen times.
TEST(GeneralPage, PortBoxAcceleratesWhileAnArrowIsHeld) {
    PortSpinBox box(nullptr);
    qint64 now = 0;
    box.setClock([&now] { return now; });
    box.setValue(100);
    auto key = [&box](QEvent::Type type) {
        QKeyEvent event(type, Qt::Key_Up, Qt::NoModifier);
        QCoreApplication::sendEvent(&box, &event);
    };
    key(QEvent::KeyPress);
    EXPECT_EQ(box.value(), 101);
    struct Step {
        qint64 at;
        int value;
    };
    for (const Step& s : {Step{900, 102}, Step{1000, 112}, Step{4999, 122}, Step{5000, 222}}) {
        now = s.at;
        box.stepBy(1);
        EXPECT_EQ(box.value(), s.value) << s.at;
    }
    key(QEvent::KeyRelease);
    // A new press starts from single steps; a step without a press (the wheel) is single.
    now = 9000;
    box.stepBy(1);
    EXPECT_EQ(box.value(), 223);
    key(QEvent::KeyPress);
    EXPECT_EQ(box.value(), 224);
}

// The routing link opens the routing page of the help folder, which is there.
TEST(GeneralPage, TheRoutingLinkOpensTheRoutingHelpPage) {
    SheetFixture f;
    std::vector<std::string> opened;
    setDocumentOpenerForTesting([&opened](const std::string& target) {
        opened.push_back(target);
        return true;
    });
    f.run([&](PropertySheet*) {
        QTest::mouseClick(test::find<QLabel>(&f.sheet.general(), "routingLink"), Qt::LeftButton);
    });
    setDocumentOpenerForTesting({});
    ASSERT_EQ(opened, std::vector<std::string>{helpPagePath("routing")});
    EXPECT_TRUE(std::filesystem::is_regular_file(opened.front())) << opened.front();
}

TEST(GeneralPage, HelpOpensTheGeneralPage) {
    SheetFixture f;
    f.run([&](PropertySheet* sheet) {
        test::click(test::find(sheet, "help"));
        sheet->setCurrentIndex(3);
        test::click(test::find(sheet, "help"));
    });
    EXPECT_EQ(f.calls.helpOpened, (std::vector<std::string>{"general", "other"}));
}

}  // namespace
}  // namespace aircaster
