/*
 * Runs the first-run placement under a scoped root, checks the flag, both files' bytes and the
 * listed title, then removes the recording and checks that a second call puts nothing back.
 */
#include "recordings/example_recording.h"

#include <gtest/gtest.h>

#include "core/folders.h"
#include "core/setting_names.h"
#include "recordings/recording_list.h"
#include "recordings/recordings_test_support.h"
#include "resources/resource.h"

namespace aircaster {
namespace {

TEST(ExampleRecording, PlacedOnceOnTheFirstRun) {
    testing::ScopedAircasterRoot root;
    const std::string high = joinPath(sharedSubfolder("High"), kExampleRecordingName);
    const std::string low = joinPath(sharedSubfolder("Low"), kExampleRecordingName);
    ASSERT_TRUE(placeExampleRecording());
    EXPECT_TRUE(readBool(setting::kInstalled));
    const auto highBytes = findResource(kMp3ResourceType, kExampleHighId);
    const auto lowBytes = findResource(kMp3ResourceType, kExampleLowId);
    EXPECT_EQ(testing::readFile(high), std::vector<uint8_t>(highBytes.begin(), highBytes.end()));
    EXPECT_EQ(testing::readFile(low), std::vector<uint8_t>(lowBytes.begin(), lowBytes.end()));
    // Two files make one title, because a recording is listed by its "High" copy.
    EXPECT_EQ(recordingTitles(), std::vector<std::string>{"Aircaster Recording Example"});
    // Removed by the owner, it stays removed.
    ASSERT_TRUE(removeRecording("Aircaster Recording Example"));
    // With the files gone, the stored flag is what makes this call return false.
    EXPECT_FALSE(placeExampleRecording());
    EXPECT_TRUE(recordingTitles().empty());
}

}  // namespace
}  // namespace aircaster
