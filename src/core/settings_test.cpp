/*
 * Checks how stored text becomes numbers, flags and cut strings, which hive a value lands in, and
 * what happens to numbers outside their range. Most tests write a raw text, read it back through
 * the typed readers and compare. The range test also captures the activity log through a display
 * of its own, and the table test looks keys up without touching the store. The last good numbers
 * and the logged keys live as long as the process, not the fixture, so an earlier read of the same
 * key in one run can influence a later test.
 */
#include "core/settings.h"

#include <gtest/gtest.h>

#include <mutex>
#include <utility>
#include <vector>

#include "core/activity_log.h"
#include "core/folders.h"
#include "testing/standard_error.h"
#include "testing/temp_folder.h"

namespace aircaster {
namespace {

class SettingsTest : public ::testing::Test {
protected:
    // Constructed anew for each test, and the base for the paths the tests expect, such as the
    // user's hive and the log folder.
    testing::ScopedAircasterRoot root;
};

// "Value" is not a key of the table, so no range applies and the bare conversion shows, with both
// ends of int reached by saturation.
TEST_F(SettingsTest, IntegersReadAsTheStoreConvertsThem) {
    struct Case {
        const char* stored;
        int expected;
    } cases[] = {
        {"12abc", 12},
        {"abc", 0},
        {"  -7", -7},
        {"+5", 5},
        {"0x10", 0},
        {"-", 0},
        {"\t 42 9", 42},
        {"99999999999999999999", 2147483647},
        {"-99999999999999999999", -2147483647 - 1},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(writeText("Settings", "Value", c.stored));
        // The fallback 77 is none of the expected numbers, so a reader that wrongly gave the
        // default would fail, even for "abc", which must read as 0.
        EXPECT_EQ(readInt("Settings", "Value", 77), c.expected) << c.stored;
    }
    ASSERT_TRUE(writeText("Settings", "Value", ""));
    EXPECT_EQ(readInt("Settings", "Value", 77), 77);
    EXPECT_EQ(readInt("Settings", "Missing", 85), 85);
    EXPECT_EQ(readInt("NoSuchSection", "Missing", -3), -3);
}

TEST_F(SettingsTest, BooleansAreFalseOnlyForALeadingZero) {
    struct Case {
        const char* stored;
        bool expected;
    } cases[] = {{"0", false},  {"0yes", false}, {"1", true},
                 {"yes", true}, {"false", true}, {" 0", true}};
    for (const auto& c : cases) {
        ASSERT_TRUE(writeText("Settings", "Flag", c.stored));
        // The fallback is the opposite of the expected flag, so a pass proves that the stored text
        // decided.
        EXPECT_EQ(readBool("Settings", "Flag", !c.expected), c.expected) << c.stored;
    }
    ASSERT_TRUE(writeText("Settings", "Flag", ""));
    // An empty text counts as not set, so the result follows the fallback both ways.
    EXPECT_TRUE(readBool("Settings", "Flag", true));
    EXPECT_FALSE(readBool("Settings", "Flag", false));
}

TEST_F(SettingsTest, TextIsCutTo259Characters) {
    ASSERT_TRUE(writeText("Live", "Name1", std::string(300, 'n')));
    // The write takes all 300 characters and succeeds; the cut shows on reading.
    EXPECT_EQ(readText("Live", "Name1", ""), std::string(259, 'n'));
    EXPECT_EQ(readText("Live", "Name2", "fallback"), "fallback");
}

TEST_F(SettingsTest, WritesUseDecimalTextAndOneOrZero) {
    ASSERT_TRUE(writeInt("WebAccess", "ServerPort", 8085));
    ASSERT_TRUE(writeBool("WebAccess", "HostKnown", true));
    EXPECT_EQ(readText("WebAccess", "ServerPort", ""), "8085");
    EXPECT_EQ(readText("WebAccess", "HostKnown", ""), "1");
    ASSERT_TRUE(writeBool("WebAccess", "HostKnown", false));
    EXPECT_EQ(readText("WebAccess", "HostKnown", ""), "0");
    // Reads the same value by its full key path, which pins where settingsKeyPath puts a section.
    EXPECT_EQ(readValue(SettingsRoot::Machine, "Software\\Quillmere\\Aircaster\\WebAccess",
                        "ServerPort", ""),
              "8085");
}

TEST_F(SettingsTest, WindowSettingsLiveInTheUsersHive) {
    ASSERT_TRUE(writeWindowSetting("Width", 640));
    EXPECT_EQ(readWindowSetting("Width", 0), 640);
    // The -1 can come only from the fallback, as 640 was stored under the same section and key of
    // the other root.
    EXPECT_EQ(readInt("MainWindow", "Width", -1), -1);  // not in the machine hive
    EXPECT_EQ(userHivePath(), root / "home/.config/aircaster/user.reg");
}

// The log lines written while it exists.
class LogLines : public LogDisplay {
public:
    // The folder is redirected before the display is set, so lines logged from then on belong to
    // the test's own root.
    explicit LogLines(const testing::ScopedAircasterRoot& root) {
        setLogFolderForTesting(root / "logs");
        setLogDisplay(this);
    }
    ~LogLines() override {
        // The log must let go of this object before its members are destroyed, or a later line
        // would call into a dead display.
        setLogDisplay(nullptr);
        setLogFolderForTesting("");
    }
    void showLogEntry(std::string_view, std::string_view message, bool error) override {
        // The lock lets lines arrive from another thread while the test takes them.
        std::lock_guard<std::mutex> guard(lock_);
        lines_.emplace_back(std::string(message), error);
    }
    // The lines since the last call.
    std::vector<std::pair<std::string, bool>> take() {
        std::lock_guard<std::mutex> guard(lock_);
        // exchange hands the lines over and leaves an empty list, so each check sees just what was
        // logged since the one before.
        return std::exchange(lines_, {});
    }

private:
    std::mutex lock_;
    std::vector<std::pair<std::string, bool>> lines_;
};

TEST_F(SettingsTest, ANumberOutsideItsRangeLeavesTheValueInForceAndIsLoggedOncePerRun) {
    LogLines log(root);
    using Lines = std::vector<std::pair<std::string, bool>>;
    struct Case {
        const char* section;
        const char* key;
        const char* stored;
        int fallback;
        int expected;
        Lines logged;
    };
    // The order matters, since the rows share the memory of good values and of logged keys.
    // ServerPort reads 8000 first, so 70000 and then 0 both give 8000, and the second stays silent
    // although its name is in lower case. BroadBandKBPS has no good reading before its 7 and falls
    // to 56. "fast" parses as 0, below 8, and is treated like any number out of range.
    const Case cases[] = {
        {"WebAccess", "ServerPort", "8000", 85, 8000, {}},
        // The last good value stays, not the default.
        {"WebAccess",
         "ServerPort",
         "70000",
         85,
         8000,
         {{"Setting WebAccess ServerPort is \"70000\", outside 1 to 65535; 8000 stays in force",
           true}}},
        {"webaccess", "serverport", "0", 85, 8000, {}},  // once per key
        // Never read within the range: the default.
        {"Settings",
         "BroadBandKBPS",
         "7",
         56,
         56,
         {{"Setting Settings BroadBandKBPS is \"7\", outside 8 to 320; 56 stays in force", true}}},
        {"Settings", "BroadBandKBPS", "-5", 56, 56, {}},
        {"Settings",
         "DialUpKBPS",
         "fast",
         24,
         24,
         {{"Setting Settings DialUpKBPS is \"fast\", outside 8 to 320; 24 stays in force", true}}},
        {"Settings", "DialUpKBPS", "320", 24, 320, {}},
        // Readers that give values outside the usual ones a meaning keep it.
        {"Live", "Sources", "12", 1, 12, {}},
        {"Live", "Sources", "-1", 1, -1, {}},
        {"RawAudio", "Channels", "0", 1, 0, {}},
        {"Live", "Device3", "300", 0, 300, {}},
        {"Live",
         "Device3",
         "-2",
         0,
         300,
         {{"Setting Live Device3 is \"-2\", outside -1 and up; 300 stays in force", true}}},
        {"Live", "Device4", "-1", 0, -1, {}},
        {"WebAccess",
         "StreamSendIntervalMs",
         "1001",
         0,
         0,
         {{"Setting WebAccess StreamSendIntervalMs is \"1001\", outside 0 to 1000; 0 stays in "
           "force",
           true}}},
        // Keys the table does not hold read as they are.
        {"Settings", "Value", "70000", 0, 70000, {}},
        {"Live", "Device9", "-9", 0, -9, {}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(writeText(c.section, c.key, c.stored));
        EXPECT_EQ(readInt(c.section, c.key, c.fallback), c.expected) << c.key << " " << c.stored;
        // Taken after every row, also where nothing is expected, so an unwanted line is blamed on
        // the row that caused it.
        EXPECT_EQ(log.take(), c.logged) << c.key << " " << c.stored;
    }
    // A new run of the engine logs it again.
    ASSERT_TRUE(writeText("WebAccess", "ServerPort", "70000"));
    EXPECT_EQ(readInt(setting::kServerPort), 8000);
    // The key was already logged in the rows above, so this read is silent until the notices
    // restart.
    EXPECT_TRUE(log.take().empty());
    restartSettingNotices();
    // Still 8000 and not the default 85: the restart forgets what was logged, not the last good
    // value.
    EXPECT_EQ(readInt(setting::kServerPort), 8000);
    EXPECT_EQ(log.take().size(), 1u);
    // The window's placement in the user's hive, likewise.
    ASSERT_TRUE(writeWindowSetting("Width", 40000));
    // The fallback equals the width that WindowSettingsLiveInTheUsersHive stores, so the result is
    // 640 whether or not that test ran earlier in the process.
    EXPECT_EQ(readWindowSetting("Width", 640), 640);
    EXPECT_EQ(log.take(),
              (Lines{{"Setting MainWindow Width is \"40000\", outside 0 to 32767; 640 stays in "
                      "force",
                      true}}));
}

TEST(SettingTable, FindsEveryKeyOfTheTableAndNoOther) {
    using setting::SettingKind;
    struct Case {
        const char* section;
        const char* key;
        bool found;
        SettingKind kind;
        std::string range, fallback;
    };
    // The rows probe the edges of a numbered family: Device1 and Device8 are found, while 0, 9, a
    // leading zero and the bare prefix are not. X has a range but no default, hence its empty
    // text. ServerPort under "Live" shows that the section must match as well as the key.
    const Case cases[] = {
        {"WebAccess", "ServerPort", true, SettingKind::WholeNumber, "1 to 65535", "85"},
        {"webaccess", "SERVERPORT", true, SettingKind::WholeNumber, "1 to 65535", "85"},
        {"Settings", "BroadBandKBPS", true, SettingKind::WholeNumber, "8 to 320", "56"},
        {"Live", "Sources", true, SettingKind::WholeNumber, "any whole number", "1"},
        {"Live", "Device1", true, SettingKind::WholeNumber, "-1 and up", "0"},
        {"Live", "Device8", true, SettingKind::WholeNumber, "-1 and up", "0"},
        {"Live", "Name8", true, SettingKind::Text, "any text", ""},
        {"Settings", "PublisherCredit", true, SettingKind::Text, "any text",
         "Aircaster is made by Quillmere"},
        {"Settings", "LastCheckVersion", true, SettingKind::WholeNumber, "0 and up", "101"},
        {"Service", "Enabled", true, SettingKind::Flag, "0 or 1", "1"},
        {"MainWindow", "X", true, SettingKind::WholeNumber, "-32767 to 32767", ""},
        {"VoxAudio", "Codec", true, SettingKind::WholeNumber, "0 to 6", "0"},
        {"RawAudio", "SampleRate", true, SettingKind::WholeNumber, "6000 to 196000", "44100"},
        {"Live", "Device0", false, SettingKind::Text, "", ""},
        {"Live", "Device9", false, SettingKind::Text, "", ""},
        {"Live", "Device01", false, SettingKind::Text, "", ""},
        {"Live", "Device", false, SettingKind::Text, "", ""},
        {"Live", "ServerPort", false, SettingKind::Text, "", ""},
        {"Settings", "NoSuchKey", false, SettingKind::Text, "", ""},
        {"Nonsense", "Foo", false, SettingKind::Text, "", ""},
    };
    for (const Case& c : cases) {
        const setting::SettingInfo* info = setting::findSetting(c.section, c.key);
        ASSERT_EQ(info != nullptr, c.found) << c.section << " " << c.key;
        // Checked for unknown keys too, for which settingKind answers Text.
        EXPECT_EQ(setting::settingKind(c.section, c.key), c.kind) << c.key;
        // An unknown key has no line, so there is no range or default to compare.
        if (!info) continue;
        EXPECT_EQ(setting::rangeText(*info), c.range) << c.key;
        EXPECT_EQ(setting::defaultText(*info), c.fallback) << c.key;
    }
    // Every line names a distinct key.
    for (const auto& a : setting::allSettings()) {
        // A numbered family is looked up by its first member, since its bare prefix is not a key.
        // Comparing addresses catches duplicates: if two lines shared a key, the lookup could
        // return just one of them and the other would fail.
        EXPECT_EQ(setting::findSetting(a.section,
                                       a.count ? std::string(a.key) + "1" : std::string(a.key)),
                  &a)
            << a.section << " " << a.key;
    }
}

TEST_F(SettingsTest, DeleteValueRemovesIt) {
    // Stores "0" so that the true read after the deletion can come only from the fallback.
    ASSERT_TRUE(writeText("Service", "Enabled", "0"));
    EXPECT_TRUE(deleteValue(SettingsRoot::Machine, settingsKeyPath("Service"), "Enabled"));
    EXPECT_TRUE(readBool("Service", "Enabled", true));
}

}  // namespace
}  // namespace aircaster
