#include "platform/settings_hive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/platform_test_util.h"

namespace aircaster {
namespace {

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class SettingsHiveTest : public ::testing::Test {
protected:
    testing::TempFolder folder;
    std::string path = folder / "sub/hive.reg";
    SettingsHive hive{path};
};

TEST_F(SettingsHiveTest, ValuesOfAnyBytesRoundTrip) {
    std::string every;
    for (int b = 1; b < 256; ++b) every += static_cast<char>(b);
    const std::string values[] = {
        "", "24", std::string(300, 'x'), "a\nb\r\"c\"\\", every, std::string("nul\0inside", 10)};
    int n = 0;
    for (const auto& v : values) {
        std::string name = "Value" + std::to_string(n++);
        ASSERT_TRUE(hive.write("Software\\Quillmere\\Aircaster\\Settings", name, v));
        EXPECT_EQ(hive.read("Software\\Quillmere\\Aircaster\\Settings", name), v) << name;
    }
    // The file stays one line per value.
    std::string text = fileText(path);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + static_cast<long>(std::size(values)));
}

TEST_F(SettingsHiveTest, KeysAndNamesIgnoreCase) {
    ASSERT_TRUE(hive.write("Software\\Q\\Live", "Name1", "One"));
    EXPECT_EQ(hive.read("software\\q\\LIVE", "name1"), "One");
    ASSERT_TRUE(hive.write("SOFTWARE\\Q\\live", "NAME1", "Two"));
    EXPECT_EQ(hive.read("Software\\Q\\Live", "Name1"), "Two");
    std::string text = fileText(path);
    EXPECT_EQ(std::count(text.begin(), text.end(), '['), 1);
}

TEST_F(SettingsHiveTest, MissingFileKeyOrValueReadsAsNothing) {
    EXPECT_FALSE(hive.read("K", "V").has_value());
    ASSERT_TRUE(hive.write("K", "V", "1"));
    EXPECT_FALSE(hive.read("K", "W").has_value());
    EXPECT_FALSE(hive.read("L", "V").has_value());
}

TEST_F(SettingsHiveTest, RemoveDeletesOneValue) {
    ASSERT_TRUE(hive.write("K", "A", "1"));
    ASSERT_TRUE(hive.write("K", "B", "2"));
    EXPECT_TRUE(hive.remove("K", "A"));
    EXPECT_FALSE(hive.read("K", "A").has_value());
    EXPECT_EQ(hive.read("K", "B"), "2");
    EXPECT_TRUE(hive.remove("K", "A"));
    EXPECT_TRUE(SettingsHive(folder / "absent.reg").remove("K", "A"));
}

TEST_F(SettingsHiveTest, CorruptedFileIsReadAsFarAsPossibleAndNeverTruncatedByReading) {
    const std::string corrupt =
        "garbage before any key\n"
        "[Software\\Quillmere\\Aircaster\\Settings]\n"
        "\"DialUpKBPS\"=\"32\"\n"
        "\"Broken=\"value\n"
        "\"Unterminated\"=\"abc\n"
        "\xff\xfe\x00binary\n"
        "\"BroadBandKBPS\"=\"64\"\n"
        "[Half a header\n";
    std::filesystem::create_directories(folder / "sub");
    writeFile(path, corrupt);
    EXPECT_EQ(hive.read("Software\\Quillmere\\Aircaster\\Settings", "DialUpKBPS"), "32");
    EXPECT_EQ(hive.read("Software\\Quillmere\\Aircaster\\Settings", "BroadBandKBPS"), "64");
    EXPECT_FALSE(hive.read("Software\\Quillmere\\Aircaster\\Settings", "Unterminated").has_value());
    EXPECT_EQ(fileText(path), corrupt);
    // A write keeps the lines it could not parse.
    ASSERT_TRUE(hive.write("Software\\Quillmere\\Aircaster\\Settings", "Sources", "2"));
    std::string after = fileText(path);
    EXPECT_NE(after.find("garbage before any key"), std::string::npos);
    EXPECT_NE(after.find("\"Broken=\"value"), std::string::npos);
    EXPECT_EQ(hive.read("Software\\Quillmere\\Aircaster\\Settings", "DialUpKBPS"), "32");
    EXPECT_EQ(hive.read("Software\\Quillmere\\Aircaster\\Settings", "Sources"), "2");
}

TEST_F(SettingsHiveTest, ALeftoverTemporaryFileFromACrashChangesNothing) {
    ASSERT_TRUE(hive.write("K", "V", "old"));
    // A writer that died before its rename leaves only its temporary file behind.
    writeFile(path + ".tmp.99999.99999", "[K]\n\"V\"=\"half");
    EXPECT_EQ(hive.read("K", "V"), "old");
    ASSERT_TRUE(hive.write("K", "W", "new"));
    EXPECT_EQ(hive.read("K", "V"), "old");
}

TEST_F(SettingsHiveTest, WriteWithoutPermissionFailsAndKeepsTheOldValue) {
    ASSERT_TRUE(hive.write("K", "V", "old"));
    chmod(folder.path().c_str(), 0755);
    chmod((folder / "sub").c_str(), 0755);
    chmod(path.c_str(), 0644);
    // The writer runs as an unprivileged user: root would ignore the permission bits.
    pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        if (geteuid() != 0) {
            chmod((folder / "sub").c_str(), 0555);
        }
        bool stored = SettingsHive(path).write("K", "V", "new");
        bool stillOld = SettingsHive(path).read("K", "V") == std::optional<std::string>("old");
        _exit(!stored && stillOld ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    chmod((folder / "sub").c_str(), 0755);
    EXPECT_EQ(hive.read("K", "V"), "old");
}

TEST_F(SettingsHiveTest, TwoProcessesWritingAtOnceLoseNothing) {
    constexpr int kWrites = 100;
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = fork();
        if (children[c] == 0) {
            SettingsHive mine(path);
            bool ok = true;
            for (int i = 0; i < kWrites; ++i) {
                ok = mine.write("K", "P" + std::to_string(c) + "_" + std::to_string(i),
                                std::to_string(i)) &&
                     ok;
            }
            _exit(ok ? 0 : 1);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < kWrites; ++i) {
            EXPECT_EQ(hive.read("K", "P" + std::to_string(c) + "_" + std::to_string(i)),
                      std::to_string(i));
        }
    }
}

TEST_F(SettingsHiveTest, AChangeByAnotherWriterIsSeenAtTheNextRead) {
    ASSERT_TRUE(hive.write("K", "V", "1"));
    EXPECT_EQ(hive.read("K", "V"), "1");
    SettingsHive other(path);
    ASSERT_TRUE(other.write("K", "V", "2"));
    EXPECT_EQ(hive.read("K", "V"), "2");
    // An edit by hand, same size, same second.
    std::string text = fileText(path);
    text.replace(text.find("\"2\""), 3, "\"3\"");
    writeFile(path, text);
    EXPECT_EQ(hive.read("K", "V"), "3");
}

}  // namespace
}  // namespace aircaster
