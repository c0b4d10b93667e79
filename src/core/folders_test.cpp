#include "core/folders.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "testing/standard_error.h"
#include "testing/temp_folder.h"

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

// temporaryFolder() of a fresh process without a home, with $TMPDIR at `tmp`: what it returned.
std::string temporaryFolderWithoutAHome(const std::string& tmp) {
    int fds[2];
    if (pipe(fds) != 0) return "<no pipe>";
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        unsetenv("HOME");
        unsetenv("XDG_RUNTIME_DIR");
        unsetenv("XDG_CACHE_HOME");
        setenv("TMPDIR", tmp.c_str(), 1);
        std::string folder = temporaryFolder();
        ssize_t ignored = write(fds[1], folder.data(), folder.size());
        (void)ignored;
        _exit(0);
    }
    close(fds[1]);
    std::string out;
    char buffer[512];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    waitpid(child, nullptr, 0);
    return out;
}

TEST(Folders, WithoutAHomeTheTemporaryFolderIsOnlyEverAPrivateFolderOfOurOwn) {
    testing::ScopedAircasterRoot root;
    const std::string tmp = root / "tmp";
    const std::string fixed = tmp + "/aircaster-" + std::to_string(geteuid());
    const std::string target = root / "planted";
    struct Case {
        const char* name;
        std::function<void()> plant;
        bool fixedUsed;
    } cases[] = {
        {"nothing there", [] {}, true},
        {"ours and private", [&] { mkdir(fixed.c_str(), 0700); }, true},
        {"a link to a folder",
         [&] {
             mkdir(target.c_str(), 0700);
             symlink(target.c_str(), fixed.c_str());
         },
         false},
        {"open to others",
         [&] {
             mkdir(fixed.c_str(), 0700);
             chmod(fixed.c_str(), 0777);
         },
         false},
        {"a file", [&] { close(open(fixed.c_str(), O_WRONLY | O_CREAT, 0600)); }, false},
        {"another user's",
         [&] {
             mkdir(fixed.c_str(), 0700);
             if (chown(fixed.c_str(), 65534, 65534) != 0) rmdir(fixed.c_str());
         },
         false},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(tmp);
        std::filesystem::remove_all(target);
        mkdir(tmp.c_str(), 0755);
        c.plant();
        if (std::string(c.name) == "another user's" && access(fixed.c_str(), F_OK) != 0) {
            continue;  // only root can give a folder away
        }
        const std::string folder = temporaryFolderWithoutAHome(tmp);
        if (c.fixedUsed) {
            EXPECT_EQ(folder, fixed) << c.name;
        } else {
            EXPECT_NE(folder, fixed) << c.name;
            EXPECT_EQ(folder.rfind(fixed + "-", 0), 0u) << c.name << ": " << folder;
        }
        struct stat st {};
        ASSERT_EQ(lstat(folder.c_str(), &st), 0) << c.name << ": " << folder;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.name;
        EXPECT_EQ(st.st_mode & 07777, 0700u) << c.name;
        EXPECT_EQ(st.st_uid, geteuid()) << c.name;
        // Nothing was made or changed through the planted link.
        EXPECT_FALSE(std::filesystem::exists(target + "/aircaster")) << c.name;
    }
}

TEST(Folders, ASharedFolderFoundAsALinkIsNeverChangedThroughIt) {
    testing::ScopedAircasterRoot root;
    const std::string common = root / "machine/var/lib";
    std::filesystem::create_directories(common + "/Quillmere");
    const std::string target = root / "root-only";
    mkdir(target.c_str(), 0700);
    symlink(target.c_str(), (common + "/Quillmere/Aircaster").c_str());
    sharedDataFolder();
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

}  // namespace
}  // namespace aircaster
