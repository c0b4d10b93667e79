#include "platform/shared_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/temp_folder.h"
#include "testing/wait_until.h"

namespace aircaster {
namespace {

struct SharingCase {
    unsigned heldAccess, heldShare, access, share;
    bool allowed;
};

class SharedFileTest : public ::testing::Test {
protected:
    testing::TempFolder folder;
    std::string path = folder / "file.bin";
};

TEST_F(SharedFileTest, SharingModesDecideWhetherASecondOpenSucceeds) {
    const unsigned R = kAccessRead, W = kAccessWrite, RW = kAccessRead | kAccessWrite;
    const unsigned sR = kShareRead, sW = kShareWrite, sRW = kShareRead | kShareWrite, s0 = 0;
    const SharingCase cases[] = {
        {R, sR, R, sR, true},      // two readers sharing reads
        {R, sR, R, s0, false},     // the newcomer refuses to share a read that exists
        {R, s0, R, sRW, false},    // the holder refuses to share reads
        {RW, sR, R, sRW, true},    // the log: a reader beside a writer that shares reads
        {RW, sR, W, sRW, false},   // a second writer while the holder shares only reads
        {RW, sRW, RW, sRW, true},  // everyone shares everything
        {R, sRW, RW, sR, true},    // newcomer writes, holder shares writes, reader exists
        {R, sRW, RW, sW, false},   // newcomer refuses reads while a reader holds the file
        {W, sR, R, sR, false},     // newcomer refuses writes while a writer holds the file
    };
    for (const auto& c : cases) {
        SharedFile held =
            SharedFile::open(path, c.heldAccess, c.heldShare, FileCreation::OpenAlways);
        ASSERT_TRUE(held.valid());
        OpenError error = OpenError::None;
        SharedFile second =
            SharedFile::open(path, c.access, c.share, FileCreation::OpenAlways, &error);
        EXPECT_EQ(second.valid(), c.allowed) << "held " << c.heldAccess << "/" << c.heldShare
                                             << " wanted " << c.access << "/" << c.share;
        if (!c.allowed) {
            EXPECT_EQ(error, OpenError::SharingViolation);
        }
    }
}

TEST_F(SharedFileTest, ClosingReleasesTheSharingLocks) {
    SharedFile held = SharedFile::open(path, kAccessRead, kShareNone, FileCreation::OpenAlways);
    ASSERT_TRUE(held.valid());
    EXPECT_FALSE(
        SharedFile::open(path, kAccessRead, kShareRead, FileCreation::OpenExisting).valid());
    held.close();
    EXPECT_TRUE(
        SharedFile::open(path, kAccessRead, kShareRead, FileCreation::OpenExisting).valid());
}

TEST_F(SharedFileTest, AnotherProcessSeesTheViolation) {
    SharedFile held =
        SharedFile::open(path, kAccessRead | kAccessWrite, kShareNone, FileCreation::OpenAlways);
    ASSERT_TRUE(held.valid());
    pid_t child = fork();
    if (child == 0) {
        OpenError error = OpenError::None;
        SharedFile f = SharedFile::open(path, kAccessRead, kShareRead | kShareWrite,
                                        FileCreation::OpenExisting, &error);
        _exit(!f.valid() && error == OpenError::SharingViolation ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(SharedFileTest, CreationModes) {
    OpenError error = OpenError::None;
    EXPECT_FALSE(SharedFile::open(path, kAccessRead, kShareRead, FileCreation::OpenExisting, &error)
                     .valid());
    EXPECT_EQ(error, OpenError::NotFound);
    {
        SharedFile f = SharedFile::open(path, kAccessWrite, kShareRead, FileCreation::CreateNew);
        ASSERT_TRUE(f.valid());
        const uint8_t bytes[] = {1, 2, 3};
        EXPECT_TRUE(f.write(bytes));
    }
    EXPECT_FALSE(
        SharedFile::open(path, kAccessWrite, kShareRead, FileCreation::CreateNew, &error).valid());
    EXPECT_EQ(error, OpenError::Exists);
    {
        SharedFile f = SharedFile::open(path, kAccessRead, kShareRead, FileCreation::OpenAlways);
        EXPECT_EQ(f.size(), 3);
    }
    // A refused open must not truncate the file that a holder protects.
    SharedFile holder = SharedFile::open(path, kAccessRead, kShareRead, FileCreation::OpenExisting);
    EXPECT_FALSE(
        SharedFile::open(path, kAccessWrite, kShareRead, FileCreation::CreateAlways).valid());
    EXPECT_EQ(holder.size(), 3);
    holder.close();
    SharedFile f = SharedFile::open(path, kAccessWrite, kShareRead, FileCreation::CreateAlways);
    ASSERT_TRUE(f.valid());
    EXPECT_EQ(f.size(), 0);
}

}  // namespace
}  // namespace aircaster
