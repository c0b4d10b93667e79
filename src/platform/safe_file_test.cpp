/*
 * Runs the file-making functions in folders where links and swapped files already occupy the names
 * involved. A Decoy is the file those links lead to, and each test that plants one ends by
 * checking that its text and mode survived. Types and modes are read with lstat, so a link left at
 * a name shows as a link, not as the file behind it. The last test puts replaceFile through the
 * same situations.
 */
#include "platform/safe_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <set>

#include "platform/whole_file.h"
#include "testing/temp_folder.h"
#include "testing/wait_until.h"

namespace aircaster {
namespace {

// A file that stands for one the caller must never write: its text and mode are checked after.
struct Decoy {
    explicit Decoy(std::string where) : path(std::move(where)) {
        EXPECT_EQ(replaceFile(path, "decoy\n", 0600), 0);
    }
    // An unreadable decoy reads as "" and so fails the text check. The ASSERT leaves only this
    // helper, and the calling test goes on.
    void expectUntouched() const {
        EXPECT_EQ(readWholeFile(path).value_or(""), "decoy\n");
        struct stat st {};
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
    std::string path;
};

// A missing name gives 0, which matches none of the modes the tests expect.
unsigned modeOf(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
}

TEST(SafeFile, ExclusiveCreationRefusesAnythingAlreadyThereEvenADanglingLink) {
    testing::TempFolder folder;
    Decoy decoy(folder / "decoy");
    ASSERT_EQ(symlink(decoy.path.c_str(), (folder / "to-decoy").c_str()), 0);
    // "nowhere" is never made: an open with O_CREAT but without O_EXCL would create it through
    // this link.
    ASSERT_EQ(symlink((folder / "nowhere").c_str(), (folder / "dangling").c_str()), 0);
    struct Case {
        const char* name;
        bool made;
    } cases[] = {{"to-decoy", false}, {"dangling", false}, {"decoy", false}, {"fresh", true}};
    // With this mask a plain open would turn 0664 into 0600, so the mode check below can tell the
    // difference. The mask belongs to the whole process, hence the restore after the loop.
    const mode_t oldMask = umask(077);
    for (const Case& c : cases) {
        UniqueFd fd = createExclusiveFile(folder / c.name, 0664);
        EXPECT_EQ(fd.valid(), c.made) << c.name;
        if (!c.made) {
            EXPECT_EQ(errno, EEXIST) << c.name;
        }
    }
    umask(oldMask);
    // Exactly the mode asked for, whatever the mask; nothing made where the dangling link points.
    EXPECT_EQ(modeOf(folder / "fresh"), 0664u);
    EXPECT_NE(access((folder / "nowhere").c_str(), F_OK), 0);
    decoy.expectUntouched();
}

TEST(SafeFile, TemporaryNamesAreFreshAndUnpredictable) {
    testing::TempFolder folder;
    std::set<std::string> names;
    for (int i = 0; i < 20; ++i) {
        auto temp = createTempFileIn(folder.path(), "hive.tmp.", 0600);
        ASSERT_TRUE(temp);
        // rfind from position 0 can match only at the start, so this tests the prefix; the 6 below
        // is the length of the random part.
        EXPECT_EQ(temp->path.rfind(folder / "hive.tmp.", 0), 0u) << temp->path;
        EXPECT_EQ(temp->path.size(), (folder / "hive.tmp.").size() + 6);
        EXPECT_EQ(modeOf(temp->path), 0600u);
        names.insert(temp->path);
    }
    // The set drops duplicates, so 20 remain only if every name differed.
    EXPECT_EQ(names.size(), 20u);
    EXPECT_FALSE(createTempFileIn(folder / "missing", "x.", 0600));
    EXPECT_EQ(errno, ENOENT);
}

TEST(SafeFile, PublishingReplacesALinkAtTheTargetAndNeverAFileSwappedInUnderTheTemporaryName) {
    testing::TempFolder folder;
    Decoy decoy(folder / "decoy");
    const std::string target = folder / "status";
    ASSERT_EQ(symlink(decoy.path.c_str(), target.c_str()), 0);
    auto temp = createTempFileIn(folder.path(), "status.tmp.", 0644);
    ASSERT_TRUE(temp);
    ASSERT_EQ(write(temp->fd.get(), "new\n", 4), 4);
    EXPECT_EQ(publishFile(temp->fd.get(), temp->path, target), 0);
    EXPECT_EQ(readWholeFile(target).value_or(""), "new\n");
    struct stat st {};
    // Reading the text would also succeed through a surviving link; only lstat shows that the link
    // itself was replaced.
    ASSERT_EQ(lstat(target.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_NE(access(temp->path.c_str(), F_OK), 0);

    // Someone who may write the folder replaces our temporary file with a link: not published.
    auto swapped = createTempFileIn(folder.path(), "status.tmp.", 0644);
    ASSERT_TRUE(swapped);
    // The descriptor keeps the original file open after its name is gone, so name and descriptor
    // now lead to different files.
    ASSERT_EQ(unlink(swapped->path.c_str()), 0);
    ASSERT_EQ(symlink(decoy.path.c_str(), swapped->path.c_str()), 0);
    EXPECT_EQ(publishFile(swapped->fd.get(), swapped->path, target), ESTALE);
    EXPECT_EQ(readWholeFile(target).value_or(""), "new\n");
    EXPECT_EQ(lstat(swapped->path.c_str(), &st), 0);  // not ours, so left alone
    decoy.expectUntouched();
}

TEST(WholeFile, ReplacingNeverWritesThroughALinkAtATemporaryNameOrTheTarget) {
    testing::TempFolder folder;
    Decoy decoy(folder / "decoy");
    const std::string path = folder / "AircasterService.status";
    // The names a writer of this thread would once have used, each a link to the decoy.
    const std::string suffix =
        std::to_string(getpid()) + "." + std::to_string(static_cast<long>(syscall(SYS_gettid)));
    for (const std::string& name : {path + ".tmp." + suffix, path + ".tmp"}) {
        ASSERT_EQ(symlink(decoy.path.c_str(), name.c_str()), 0);
    }
    EXPECT_EQ(replaceFile(path, "state: running\n", 0644), 0);
    EXPECT_EQ(readWholeFile(path).value_or(""), "state: running\n");
    EXPECT_EQ(modeOf(path), 0644u);
    decoy.expectUntouched();

    // A link at the target itself is replaced by the new file.
    ASSERT_EQ(unlink(path.c_str()), 0);
    // symlink fails on an existing name, so the file published above had to be unlinked first.
    ASSERT_EQ(symlink(decoy.path.c_str(), path.c_str()), 0);
    EXPECT_EQ(replaceFile(path, "state: stopped\n", 0644), 0);
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(readWholeFile(path).value_or(""), "state: stopped\n");
    decoy.expectUntouched();
}

}  // namespace
}  // namespace aircaster
