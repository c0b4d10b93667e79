/*
 * Drives the dialog with key presses and clicks, then compares the caller's record and the stored
 * settings with what was entered. DialogFixture owns the record, opens a dialog on it in run and
 * collects the help pages asked for. The dialog is gone when run returns, so whatever a test wants
 * to know about its controls is copied out inside the drive callback.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>

#include "core/settings.h"
#include "ui/balloon.h"
#include "ui/raw_settings_dialog.h"
#include "ui/ui_test_support.h"

namespace aircaster {
namespace {

constexpr std::string_view kSection = setting::kVoxAudioSection;

// The members of the record are rate, channel count and codec index, in that order. A test that
// wants other starting values must assign them before run, because the dialog reads them in its
// constructor.
struct DialogFixture {
    testing::ScopedAircasterRoot root;
    RawAudioSettings settings{8000, 1, 0};
    std::vector<std::string> help;

    // The dialog shows the record as it is when it opens.
    bool run(const std::function<void(QDialog*)>& drive) {
        RawSettingsDialog dialog(settings, kSection,
                                 [this](const std::string& page) { help.push_back(page); });
        return test::runDriven(dialog, drive);
    }
};

// The rate typed into the rate box and Enter: refused with the rate message at the box, or
// saved and closed.
TEST(RawSettingsDialog, RateLimits) {
    struct Case {
        QString typed;
        int saved;  // 0: refused
    };
    // Both limits are inclusive: 6000 and 196000 pass, 5999 and 196001 do not. A leading space and
    // text after the number are tolerated, so "32000 Hz" saves 32000, while text without a number
    // is refused.
    const Case cases[] = {
        {"5000", 0}, {"200000", 0},    {"6000", 6000},    {"196000", 196000},
        {"5999", 0}, {"196001", 0},    {"-8000", 0},      {"", 0},
        {"rate", 0}, {"22050", 22050}, {" 11025", 11025}, {"32000 Hz", 32000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        DialogFixture f;
        bool openAfterEnter = false;
        QString balloonText;
        QWidget* balloonControl = nullptr;
        QWidget* rateBox = nullptr;
        const bool ok = f.run([&](QDialog* d) {
            auto* rate = test::find<QComboBox>(d, "rawRate");
            rateBox = rate;
            test::typeInto(rate->lineEdit(), c.typed);
            QTest::keyClick(rate->lineEdit(), Qt::Key_Return);
            // Taken before the Escape below, which would close a refused dialog and hide the
            // difference.
            openAfterEnter = d->isVisible();
            if (Balloon* b = currentBalloon()) {
                balloonText = b->text();
                balloonControl = b->control();
            }
            // A refused rate leaves the dialog open: Escape closes it.
            if (d->isVisible()) QTest::keyClick(d, Qt::Key_Escape);
        });
        if (c.saved == 0) {
            EXPECT_FALSE(ok);
            EXPECT_TRUE(openAfterEnter);
            EXPECT_EQ(balloonText, "Please select a sample rate between 6000 and 196000.");
            // Only the addresses are compared, as the box itself no longer exists here.
            EXPECT_EQ(balloonControl, rateBox);
            // Getting the fallback of -1 back shows that no rate was written.
            EXPECT_EQ(readInt(kSection, setting::kSampleRateKey, -1), -1);
        } else {
            EXPECT_TRUE(ok);
            EXPECT_FALSE(openAfterEnter);
            EXPECT_EQ(readInt(kSection, setting::kSampleRateKey, -1), c.saved);
            EXPECT_EQ(f.settings.sampleRate, c.saved);
        }
    }
}

TEST(RawSettingsDialog, ShowsTheRecordAndSavesTheChoices) {
    DialogFixture f;
    f.settings = {11025, 2, 1};
    QStringList formats, rates, channels;
    QString formatShown, rateShown, channelsShown;
    EXPECT_TRUE(f.run([&](QDialog* d) {
        auto* format = test::find<QComboBox>(d, "rawFormat");
        auto* rate = test::find<QComboBox>(d, "rawRate");
        auto* chans = test::find<QComboBox>(d, "rawChannels");
        for (int i = 0; i < format->count(); ++i) formats << format->itemText(i);
        for (int i = 0; i < rate->count(); ++i) rates << rate->itemText(i);
        for (int i = 0; i < chans->count(); ++i) channels << chans->itemText(i);
        formatShown = format->currentText();
        rateShown = rate->currentText();
        channelsShown = chans->currentText();
        format->setFocus();
        // End moves from index 1 to the last of the seven formats, index 6, which is the codec
        // expected below.
        QTest::keyClick(format, Qt::Key_End);
        chans->setFocus();
        QTest::keyClick(chans, Qt::Key_Up);
        // The rate picked from its list.
        rate->setFocus();
        // Down goes from 11025 to the next listed rate, 16000. This works only if the constructor
        // made 11025 the current entry and did not merely show it as text.
        QTest::keyClick(rate, Qt::Key_Down);
        test::click(test::find(d, "ok"));
    }));
    EXPECT_EQ(formats, (QStringList{"Dialogic ADPCM", "G711 uLaw", "G711 aLaw", "16 bit PCM (LE)",
                                    "8 bit unsigned", "8 bit signed", "16 bit PCM (BE)"}));
    EXPECT_EQ(rates.size(), 12);
    EXPECT_EQ(rates.front(), "6000");
    EXPECT_EQ(rates.back(), "196000");
    EXPECT_EQ(channels, (QStringList{"1 - Mono", "2 - Stereo"}));
    EXPECT_EQ(formatShown, "G711 uLaw");
    EXPECT_EQ(rateShown, "11025");
    EXPECT_EQ(channelsShown, "2 - Stereo");
    // Read back from the section, not from the fixture's record, so that the saving itself is
    // checked.
    const RawAudioSettings saved = loadRawSettings(kSection, 1, 1);
    EXPECT_EQ(saved.codec, 6);
    EXPECT_EQ(saved.channels, 1);
    EXPECT_EQ(saved.sampleRate, 16000);
}

TEST(RawSettingsDialog, CancelSavesNothingAndHelpOpensItsTopic) {
    DialogFixture f;
    EXPECT_FALSE(f.run([&](QDialog* d) {
        // 48000 is within the limits, so it is Cancel and not a refusal that keeps it from being
        // saved.
        test::typeInto(test::find<QComboBox>(d, "rawRate")->lineEdit(), "48000");
        test::click(test::find(d, "help"));
        test::click(test::find(d, "cancel"));
    }));
    EXPECT_EQ(readInt(kSection, setting::kSampleRateKey, -1), -1);
    EXPECT_EQ(f.settings.sampleRate, 8000);
    EXPECT_EQ(f.help, std::vector<std::string>{"recordings"});
}

}  // namespace
}  // namespace aircaster
