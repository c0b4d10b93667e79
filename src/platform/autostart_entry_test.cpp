/*
 * Checks the quoting of Exec words against fixed results, then takes one entry through its whole
 * life in a temporary folder: absent, written, read back, removed, and removed again.
 */
#include "platform/autostart_entry.h"

#include <gtest/gtest.h>

#include "platform/whole_file.h"
#include "testing/temp_folder.h"
#include "testing/wait_until.h"

namespace aircaster {
namespace {

TEST(AutostartEntry, ExecWordsAreQuotedAsTheDesktopFormatReadsThem) {
    struct Case {
        const char* word;
        const char* quoted;
    };
    // The expected texts carry C++ escaping on top: four backslashes before the dollar sign stand
    // for two in the file, and eight for four. The space needs no escape inside the quotes.
    const Case cases[] = {
        {"/opt/aircaster", "\"/opt/aircaster\""},
        {"/opt/My Station/aircaster", "\"/opt/My Station/aircaster\""},
        {"/opt/100%/air$cast", "\"/opt/100%%/air\\\\$cast\""},
        {"/opt/a\"b", "\"/opt/a\\\\\"b\""},
        {"/opt/a\\b", "\"/opt/a\\\\\\\\b\""},
    };
    for (const auto& c : cases) EXPECT_EQ(desktopExecWord(c.word), c.quoted) << c.word;
}

TEST(AutostartEntry, WrittenPresentAndRemoved) {
    testing::TempFolder folder;
    // Neither "xdg" nor "autostart" has been made yet, so the write must create both levels.
    std::string autostart = folder / "xdg/autostart";
    EXPECT_FALSE(autostartEntryExists(autostart, "AircasterRun"));
    ASSERT_TRUE(writeAutostartEntry(autostart, "AircasterRun", "/opt/aircaster", "-logon"));
    EXPECT_TRUE(autostartEntryExists(autostart, "AircasterRun"));
    auto text = readWholeFile(autostart + "/AircasterRun.desktop");
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(text->find("[Desktop Entry]\nType=Application\n"), std::string::npos);
    // The program is quoted even without a blank in it, while the argument is written as given.
    EXPECT_NE(text->find("Exec=\"/opt/aircaster\" -logon\n"), std::string::npos);
    EXPECT_TRUE(removeAutostartEntry(autostart, "AircasterRun"));
    EXPECT_FALSE(autostartEntryExists(autostart, "AircasterRun"));
    EXPECT_TRUE(removeAutostartEntry(autostart, "AircasterRun"));  // absent already
}

}  // namespace
}  // namespace aircaster
