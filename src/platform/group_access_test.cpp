#include "platform/group_access.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "testing/temp_folder.h"
#include "testing/wait_until.h"

namespace aircaster {
namespace {

unsigned modeOf(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

void makeFile(const std::string& path, unsigned mode) {
    close(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, mode));
    chmod(path.c_str(), mode);
}

TEST(GroupAccess, AFileInAFolderTheGroupSharesBecomesTheGroupsToReplace) {
    testing::TempFolder root;
    const struct {
        unsigned folderMode;
        unsigned fileMode;
        unsigned expected;
    } cases[] = {
        {02775, 0644, 0664},  // the shared data folder
        {02775, 0755, 0775},  // execute bits are kept
        {0775, 0644, 0644},   // group-writable but not setgid: not a shared folder
        {02755, 0644, 0644},  // setgid, not writable by the group
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string folder = root / std::to_string(n++);
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        chmod(folder.c_str(), c.folderMode);
        const std::string file = folder + "/copy.mp3";
        makeFile(file, c.fileMode);
        EXPECT_EQ(shareFileLikeItsFolder(file), c.expected != c.fileMode) << folder;
        EXPECT_EQ(modeOf(file), c.expected) << folder;
    }
    // A link in a shared folder is not followed to the file it names.
    const std::string shared = root / "0";
    const std::string target = root / "private";
    makeFile(target, 0600);
    ASSERT_EQ(symlink(target.c_str(), (shared + "/link.mp3").c_str()), 0);
    EXPECT_FALSE(shareFileLikeItsFolder(shared + "/link.mp3"));
    EXPECT_EQ(modeOf(target), 0600u);
}

TEST(GroupAccess, SharingAFolderNeverFollowsALinkAtItOrAnywhereUnderIt) {
    testing::TempFolder root;
    const gid_t group = getegid();
    // What the links point at: a private folder with a file, and a private file.
    const std::string secret = root / "secret";
    ASSERT_EQ(mkdir(secret.c_str(), 0700), 0);
    makeFile(secret + "/key", 0600);
    const std::string privateFile = root / "private";
    makeFile(privateFile, 0600);

    // The shared folder itself a link: refused with the reason, the target untouched.
    const std::string linked = root / "Aircaster";
    ASSERT_EQ(symlink(secret.c_str(), linked.c_str()), 0);
    std::string why;
    EXPECT_FALSE(shareFolderWithGroup(linked, group, true, &why));
    EXPECT_NE(why.find("symbolic link"), std::string::npos) << why;
    why.clear();
    EXPECT_FALSE(shareFileWithGroup(root / "Aircaster", group, &why));
    EXPECT_NE(why.find("symbolic link"), std::string::npos) << why;

    // A real shared folder with links, a second name of the private file, and a pipe under it.
    const std::string data = root / "data";
    ASSERT_EQ(mkdir(data.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((data + "/High").c_str(), 0700), 0);
    makeFile(data + "/High/Show.mp3", 0600);
    makeFile(data + "/run.sh", 0700);
    ASSERT_EQ(symlink(secret.c_str(), (data + "/Low").c_str()), 0);
    ASSERT_EQ(symlink(privateFile.c_str(), (data + "/High/Other.mp3").c_str()), 0);
    ASSERT_EQ(link(privateFile.c_str(), (data + "/High/Hard.mp3").c_str()), 0);
    ASSERT_EQ(mkfifo((data + "/pipe").c_str(), 0600), 0);
    EXPECT_TRUE(shareFolderWithGroup(data, group, true));
    struct Expect {
        std::string path;
        unsigned mode;
    } expected[] = {
        {data, 02775},
        {data + "/High", 02775},
        {data + "/High/Show.mp3", 0664},
        {data + "/run.sh", 0764},  // its execute bit kept
        {data + "/pipe", 0600},
        {secret, 0700},
        {secret + "/key", 0600},
        {privateFile, 0600},
    };
    for (const auto& e : expected) EXPECT_EQ(modeOf(e.path), e.mode) << e.path;
    // A file made here is the group's too, and a link there is refused.
    EXPECT_TRUE(shareFileWithGroup(data + "/machine.reg", group));
    EXPECT_EQ(modeOf(data + "/machine.reg"), 0664u);
    EXPECT_FALSE(shareFileWithGroup(data + "/High/Other.mp3", group));
    EXPECT_EQ(modeOf(privateFile), 0600u);
}

}  // namespace
}  // namespace aircaster
