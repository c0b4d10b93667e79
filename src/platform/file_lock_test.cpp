#include "platform/file_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform_test_util.h"

namespace aircaster {
namespace {

TEST(FileLock, OneHolderAtATimeAndTheFileIsMadeWithItsMode) {
    testing::TempFolder folder;
    std::string path = folder / "AircasterStarting";
    FileLock first, second;
    EXPECT_EQ(first.tryLock(path, 0664), FileLockResult::Locked);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0664u);
    EXPECT_EQ(second.tryLock(path, 0664), FileLockResult::Busy);
    first.unlock();
    EXPECT_EQ(second.tryLock(path, 0664), FileLockResult::Locked);
    EXPECT_EQ(first.tryLock(folder / "missing/lock", 0664), FileLockResult::Unavailable);
}

TEST(FileLock, AFileRemovedOnUnlockIsGoneAfterItsHolderAndNeverFollowedThroughALink) {
    testing::TempFolder folder;
    std::string path = folder / "title.lock";
    FileLock first, second;
    EXPECT_EQ(first.tryLock(path, 0664, LockFileKind::RemovedOnUnlock), FileLockResult::Locked);
    EXPECT_EQ(second.tryLock(path, 0664, LockFileKind::RemovedOnUnlock), FileLockResult::Busy);
    first.unlock();
    EXPECT_NE(access(path.c_str(), F_OK), 0);
    EXPECT_EQ(second.tryLock(path, 0664, LockFileKind::RemovedOnUnlock), FileLockResult::Locked);
    EXPECT_EQ(access(path.c_str(), F_OK), 0);
    second.unlock();
    // A link in its place is refused and left alone, and so is the file it points at.
    std::string target = folder / "target";
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    EXPECT_EQ(first.tryLock(path, 0664, LockFileKind::RemovedOnUnlock),
              FileLockResult::Unavailable);
    EXPECT_NE(access(target.c_str(), F_OK), 0);
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0);
}

}  // namespace
}  // namespace aircaster
