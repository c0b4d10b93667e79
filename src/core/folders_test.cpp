#include "core/folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/core_test_env.h"

namespace aircaster {
namespace {

TEST(JoinPath, InsertsOneSeparatorAndKeeps259Characters) {
    struct Case {
        std::string folder, name, expected;
    } cases[] = {
        {"/var/lib/", "x.mp3", "/var/lib/x.mp3"},
        {"C:\\data\\", "x.mp3", "C:\\data\\x.mp3"},
        {"/var/lib", "x.mp3", "/var/lib/x.mp3"},
        {"", "x.mp3", "x.mp3"},
        {std::string(259, 'a'), "x", std::string(259, 'a')},
        {std::string(300, 'a'), "x", std::string(259, 'a')},
        {std::string(250, 'a'), "0123456789", std::string(250, 'a') + "/01234567"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(joinPath(c.folder, c.name), c.expected) << c.folder.size() << " " << c.name;
    }
}

TEST(Folders, MachineLocationsMoveUnderTheRoot) {
    testing::ScopedAircasterRoot root;
    std::string m = root / "machine";
    EXPECT_EQ(machineHivePath(), m + "/etc/aircaster/machine.reg");
    EXPECT_EQ(componentFolder("mp3el"), m + "/opt/Quillmere/Components/mp3el");
    EXPECT_EQ(runtimeFolder(), m + "/run/aircaster");
    EXPECT_EQ(trustedFolder(), m + "/etc/aircaster/trusted");
    EXPECT_EQ(trustedFile("components.reg"), m + "/etc/aircaster/trusted/components.reg");
    EXPECT_EQ(userAppDataFolder(), root / "home/.local/share");
    setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
    EXPECT_EQ(userAppDataFolder(), root / "xdg");
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    EXPECT_EQ(userAppDataFolder(), root / "home/.local/share");
}

TEST(Folders, SharedDataFolderIsGroupWritableSetgidAndNotWorldWritable) {
    testing::ScopedAircasterRoot root;
    std::string high = sharedSubfolder("High");
    EXPECT_EQ(high, root / "machine/var/lib/Quillmere/Aircaster/High");
    for (const std::string& path :
         {root / "machine/var/lib/Quillmere", root / "machine/var/lib/Quillmere/Aircaster", high}) {
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
        EXPECT_EQ(st.st_mode & 07777, 02775u) << path;
    }
}

TEST(Folders, TrustedFolderIsMade0755AndAnExistingOneMustPassAsItIs) {
    testing::ScopedAircasterRoot root;
    mode_t saved = umask(077);
    std::string why;
    EXPECT_TRUE(makeTrustedFolder(&why)) << why;
    umask(saved);
    struct stat st {};
    ASSERT_EQ(lstat(trustedFolder().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_TRUE(makeTrustedFolder(&why)) << why;  // again: the folder is kept

    chmod(trustedFolder().c_str(), 0775);  // loosened by someone: refused, and not mended
    EXPECT_FALSE(makeTrustedFolder(&why));
    EXPECT_NE(why.find("may be written by its group"), std::string::npos) << why;
    ASSERT_EQ(lstat(trustedFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0775u);

    rmdir(trustedFolder().c_str());
    mkdir((root / "elsewhere").c_str(), 0755);
    ASSERT_EQ(symlink((root / "elsewhere").c_str(), trustedFolder().c_str()), 0);
    EXPECT_FALSE(makeTrustedFolder(&why));
    EXPECT_NE(why.find("symbolic link"), std::string::npos) << why;
}

TEST(Folders, TemporaryFolderIsPrivate) {
    testing::ScopedAircasterRoot root;
    setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
    mkdir((root / "runtime").c_str(), 0700);
    std::string temp = temporaryFolder();
    EXPECT_EQ(temp, root / "runtime/aircaster");
    struct stat st {};
    ASSERT_EQ(stat(temp.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(temporaryFolder(), root / "home/.cache/aircaster/tmp");
}

}  // namespace
}  // namespace aircaster
