// Settings of any bytes, as another tool or a damaged hive may leave them, read back into
// every page and dialog and written out again with OK.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QTreeWidget>

#include <random>

#include "core/settings.h"
#include "ui/raw_settings_dialog.h"
#include "ui/stream_input_dialog.h"
#include "ui/ui_test_support.h"

namespace aircaster {
namespace {

// A value of random bytes, or a number that lies far outside what the pages offer.
std::string anyValue(std::mt19937& random) {
    // Some entries do not fit in 32 bits, others carry blanks, letters, a hex prefix or an
    // exponent, so that number parsing meets its limits and its odd forms.
    static const char* const numbers[] = {
        "-1", "0", "2147483647", "-2147483648", "99999999999", "9", "  12abc", "0x10", "", "1e9"};
    // On average one value in three comes from the table, the others are random bytes.
    std::uniform_int_distribution<int> pick(0, 2);
    if (pick(random) == 0) {
        std::uniform_int_distribution<size_t> which(0, std::size(numbers) - 1);
        return numbers[which(random)];
    }
    // With lengths from 0 to 300 and any byte, a value may be empty, hold NUL bytes or be invalid
    // UTF-8.
    std::uniform_int_distribution<int> length(0, 300);
    // Drawn as int, because the standard does not allow character types as the result type of this
    // distribution.
    std::uniform_int_distribution<int> byte(0, 255);
    std::string value(static_cast<size_t>(length(random)), '\0');
    for (char& c : value) c = static_cast<char>(byte(random));
    return value;
}

// The draws follow a fixed order, so a seed that fails gives the same settings again with the same
// standard library.
void fillWithAnyBytes(std::mt19937& random) {
    const std::pair<std::string_view, std::string_view> keys[] = {
        {setting::kDialUpKbps.section, setting::kDialUpKbps.key},
        {setting::kBroadBandKbps.section, setting::kBroadBandKbps.key},
        {setting::kCustomAsxBanner.section, setting::kCustomAsxBanner.key},
        {setting::kCustomAsxBannerPath.section, setting::kCustomAsxBannerPath.key},
        {setting::kCustomAsxBannerUrl.section, setting::kCustomAsxBannerUrl.key},
        {setting::kPublisherHomePage.section, setting::kPublisherHomePage.key},
        {setting::kLiveSources.section, setting::kLiveSources.key},
        {setting::kServerPort.section, setting::kServerPort.key},
        {setting::kHostKnown.section, setting::kHostKnown.key},
        {setting::kHost.section, setting::kHost.key},
        {setting::kRecordingsFolder.section, setting::kRecordingsFolder.key},
    };
    for (const auto& [section, key] : keys) writeText(section, key, anyValue(random));
    // Names and devices are written for sources 1 to 8 whatever was drawn for the number of
    // sources, so the two need not agree.
    for (int n = 1; n <= 8; ++n) {
        writeText(setting::kLiveSection, setting::numberedKey(setting::kLiveNamePrefix, n),
                  anyValue(random));
        writeText(setting::kLiveSection, setting::numberedKey(setting::kLiveDevicePrefix, n),
                  anyValue(random));
    }
    for (std::string_view section : {setting::kRawAudioSection, setting::kVoxAudioSection}) {
        for (std::string_view key :
             {setting::kSampleRateKey, setting::kChannelsKey, setting::kCodecKey}) {
            writeText(section, key, anyValue(random));
        }
    }
}

TEST(SettingsOfAnyBytes, ReadBackIntoEveryPageAndDialog) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        test::SheetFixture f;
        fillWithAnyBytes(random);
        // Stays -1 if the callback never reaches the list, and the lower bound checked after the
        // run then fails.
        int rows = -1;
        f.run([&](PropertySheet* sheet) {
            // Going through the pages makes the sheet fill each one from the random settings, and
            // OK then asks them all to write.
            for (int page = 3; page >= 0; --page) sheet->setCurrentIndex(page);
            rows = test::find<QTreeWidget>(&f.sheet.live(), "sourceList")->topLevelItemCount();
            // Edit the selected source, if any, and press OK there.
            sheet->setCurrentIndex(1);
            auto* list = test::find<QTreeWidget>(&f.sheet.live(), "sourceList");
            if (!list->selectedItems().isEmpty()) {
                // Set up before the click, because the modal dialog has to be answered while it is
                // open.
                test::onNextModal([](QWidget* modal) {
                    auto* d = dynamic_cast<QDialog*>(modal);
                    ASSERT_NE(d, nullptr);
                    test::click(test::find(d, "ok"));
                    // A dialog that does not accept its values stays open after OK; done(0) closes
                    // it so that the test can go on.
                    if (d->isVisible()) d->done(0);
                });
                test::click(test::find(&f.sheet.live(), "editSource"));
            }
            sheet->setCurrentIndex(0);
            // A page whose apply returns false keeps the sheet open, so the host gets a plain name
            // before OK.
            test::typeInto(test::find(&f.sheet.general(), "host"), "host.example");
            test::click(test::find(sheet, "ok"));
        });
        EXPECT_GE(rows, 0);
        EXPECT_LE(rows, 8);

        RawAudioSettings raw = loadRawSettings(setting::kRawAudioSection, 44100, 3);
        RawSettingsDialog codec(raw, setting::kRawAudioSection, nullptr);
        // Must come before exec, which returns only once the dialog has closed.
        test::onNextModal([](QWidget* modal) {
            auto* d = dynamic_cast<QDialog*>(modal);
            ASSERT_NE(d, nullptr);
            test::click(test::find(d, "ok"));
            if (d->isVisible()) d->done(0);
        });
        codec.exec();
    }
}

}  // namespace
}  // namespace aircaster
