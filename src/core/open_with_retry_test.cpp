/*
 * Tests the retry loop on real files, with a SharedFile opened under kShareNone as the holder that
 * refuses others. Elapsed time tells which way out the loop took.
 */
#include "core/open_with_retry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "testing/temp_folder.h"
#include "testing/wait_until.h"

namespace aircaster {
namespace {

using testing::Clock;
using testing::msSince;

TEST(OpenWithRetry, GivesUpAfterTheDoublingPauses) {
    testing::TempFolder folder;
    std::string path = folder / "held";
    SharedFile holder =
        SharedFile::open(path, kAccessRead | kAccessWrite, kShareNone, FileCreation::OpenAlways);
    ASSERT_TRUE(holder.valid());
    // 100 ms: pauses 1+2+4+8+16+32+64 = 127 ms; 500 ms: 2+4+...+256 = 510 ms.
    for (auto [limit, total] : {std::pair{100, 127}, std::pair{500, 510}}) {
        auto start = Clock::now();
        SharedFile f =
            openWithRetry(path, kAccessRead, kShareRead, FileCreation::OpenExisting, limit);
        long took = msSince(start);
        EXPECT_FALSE(f.valid());
        // The lower bound lies above the limit itself (125 for 100), so a last pause cut to the
        // time left would fail here.
        EXPECT_GE(took, total - 2) << limit;
        EXPECT_LT(took, total + 150) << limit;
    }
}

TEST(OpenWithRetry, SucceedsOnceTheHolderLetsGo) {
    testing::TempFolder folder;
    std::string path = folder / "held";
    SharedFile holder = SharedFile::open(path, kAccessRead, kShareNone, FileCreation::OpenAlways);
    std::thread release([&] {
        // With a limit of 500 the tries come about 2, 6, 14, 30, 62 and 126 ms in, so several are
        // still to come after this release.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        holder.close();
    });
    SharedFile f = openWithRetry(path, kAccessRead, kShareRead, FileCreation::OpenExisting, 500);
    // The thread uses holder by reference, and destroying a std::thread that was not joined ends
    // the program.
    release.join();
    EXPECT_TRUE(f.valid());
}

TEST(OpenWithRetry, OtherErrorsReturnAtOnce) {
    testing::TempFolder folder;
    auto start = Clock::now();
    SharedFile f = openWithRetry(folder / "missing", kAccessRead, kShareRead,
                                 FileCreation::OpenExisting, 1000);
    EXPECT_FALSE(f.valid());
    EXPECT_LT(msSince(start), 200);  // no retry pauses (they would add up to 1000 ms)
}

}  // namespace
}  // namespace aircaster
