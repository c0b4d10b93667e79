/*
 * Checks how FileLock and flockWithLimit behave when two holders compete inside one process, and
 * what they leave on disk. Each test works in its own temporary folder and sets separate lock
 * objects or descriptors against each other, so a second holder needs no second process. The
 * results told apart are Locked, Busy for a lock held elsewhere, and Unavailable for a path that
 * cannot serve as a lock file.
 */
#include "platform/file_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "testing/temp_folder.h"
#include "testing/threads.h"
#include "testing/wait_until.h"

namespace aircaster {
namespace {

TEST(FileLock, OneHolderAtATimeAndTheFileIsMadeWithItsMode) {
    testing::TempFolder folder;
    std::string path = folder / "AircasterStarting";
    // Two objects in one process must shut each other out, which a lock owned by the process as a
    // whole would not do.
    FileLock first, second;
    EXPECT_EQ(first.tryLock(path, 0664), FileLockResult::Locked);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The full mode is expected: under a mask of 022 a plain open with 0664 would leave 0644.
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
    // The target was never created, so it would exist now if the lock's open had followed the
    // link.
    EXPECT_NE(access(target.c_str(), F_OK), 0);
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0);
}

TEST(FileLock, ALinkInTheLockPlaceIsNeverFollowedNorAPipeOpened) {
    testing::TempFolder folder;
    const std::string target = folder / "elsewhere";
    const std::string link = folder / "machine.reg.lock";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    const std::string pipe = folder / "pipe.lock";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0666), 0);
    for (const std::string& path : {link, pipe}) {
        FileLock lock;
        EXPECT_EQ(lock.tryLock(path, 0644), FileLockResult::Unavailable) << path;
        // A path that cannot be locked is Unavailable here too, not Busy once the 50 ms have
        // passed.
        EXPECT_EQ(lock.lockWithLimit(path, 0644, 50), FileLockResult::Unavailable) << path;
    }
    EXPECT_NE(access(target.c_str(), F_OK), 0);
}

TEST(FileLock, AWaitForAnotherHolderEndsAtItsLimitOrWhenTheHolderLetsGo) {
    testing::TempFolder folder;
    const std::string path = folder / "day.log";
    FileLock holder, waiter;
    ASSERT_EQ(holder.tryLock(path, 0664), FileLockResult::Locked);
    const auto start = testing::Clock::now();
    EXPECT_EQ(waiter.lockWithLimit(path, 0664, 200), FileLockResult::Busy);
    const long waited = testing::msSince(start);
    EXPECT_GE(waited, 200);
    EXPECT_LT(waited, 5000);  // the limit, plus room for a loaded machine

    // A holder that lets go during the wait: the waiter has it long before its limit.
    const int waiting = testing::currentThreadId();
    std::thread release([&] {
        // Unlocking before the waiter sleeps would let it take a free lock at once and test no
        // wait.
        testing::waitUntilSleeping(waiting);
        holder.unlock();
    });
    EXPECT_EQ(waiter.lockWithLimit(path, 0664, 60000), FileLockResult::Locked);
    release.join();
    EXPECT_TRUE(waiter.held());
}

TEST(FileLock, ABoundedFlockOnAnOpenFileGivesUpWithWouldBlock) {
    testing::TempFolder folder;
    const std::string path = folder / "copy.mp3";
    UniqueFd mine(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    // A second open, not a dup: flock belongs to the open file, so duplicates would share one lock
    // and never conflict.
    UniqueFd theirs(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(mine.valid() && theirs.valid());
    ASSERT_EQ(flock(theirs.get(), LOCK_EX), 0);
    EXPECT_FALSE(flockWithLimit(mine.get(), LOCK_EX, 30));
    EXPECT_EQ(errno, EWOULDBLOCK);
    // With a limit of 0 even a shared lock is refused while the exclusive one is held, and granted
    // below once it is released.
    EXPECT_FALSE(flockWithLimit(mine.get(), LOCK_SH, 0));
    ASSERT_EQ(flock(theirs.get(), LOCK_UN), 0);
    EXPECT_TRUE(flockWithLimit(mine.get(), LOCK_SH, 0));
}

}  // namespace
}  // namespace aircaster
