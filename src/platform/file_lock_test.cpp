#include "platform/file_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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

}  // namespace
}  // namespace aircaster
