#include "platform/group_access.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform_test_util.h"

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

}  // namespace
}  // namespace aircaster
