#include "core/settings.h"

#include <gtest/gtest.h>

#include "core/core_test_env.h"
#include "core/folders.h"

namespace aircaster {
namespace {

class SettingsTest : public ::testing::Test {
protected:
    testing::ScopedAircasterRoot root;
};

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
        EXPECT_EQ(readBool("Settings", "Flag", !c.expected), c.expected) << c.stored;
    }
    ASSERT_TRUE(writeText("Settings", "Flag", ""));
    EXPECT_TRUE(readBool("Settings", "Flag", true));
    EXPECT_FALSE(readBool("Settings", "Flag", false));
}

TEST_F(SettingsTest, TextIsCutTo259Characters) {
    ASSERT_TRUE(writeText("Live", "Name1", std::string(300, 'n')));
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
    EXPECT_EQ(readValue(SettingsRoot::Machine, "Software\\Quillmere\\Aircaster\\WebAccess",
                        "ServerPort", ""),
              "8085");
}

TEST_F(SettingsTest, WindowSettingsLiveInTheUsersHive) {
    ASSERT_TRUE(writeWindowSetting("Width", 640));
    EXPECT_EQ(readWindowSetting("Width", 0), 640);
    EXPECT_EQ(readInt("MainWindow", "Width", -1), -1);  // not in the machine hive
    EXPECT_EQ(userHivePath(), root / "home/.config/aircaster/user.reg");
}

TEST_F(SettingsTest, DeleteValueRemovesIt) {
    ASSERT_TRUE(writeText("Service", "Enabled", "0"));
    EXPECT_TRUE(deleteValue(SettingsRoot::Machine, settingsKeyPath("Service"), "Enabled"));
    EXPECT_TRUE(readBool("Service", "Enabled", true));
}

}  // namespace
}  // namespace aircaster
