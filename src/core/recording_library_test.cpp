/*
 * Tests the library on real files in the High and Low folders: which entries count as recordings,
 * which folder serves a bitrate, and which titles lead to a copy.
 */
#include "core/recording_library.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/folders.h"
#include "core/settings.h"
#include "testing/files.h"
#include "testing/standard_error.h"
#include "testing/temp_folder.h"

namespace aircaster {
namespace {

TEST(RecordingLibrary, TitlesAreTheRegularHighCopiesSorted) {
    testing::ScopedAircasterRoot root;
    const std::string high = sharedSubfolder(kHighFolder);
    // Only four of these are listed: ".mp3" has no title, "x.MP3" differs in case, and the last
    // three do not end in the extension.
    for (const char* name : {"Zulu.mp3", "alpha.mp3", "Mike.mp3", "a.b.mp3", ".mp3", "x.MP3",
                             "y.mp3.part", "Show.mp3.lock", "noext"}) {
        testing::writeText(high + "/" + name, "x");
    }
    testing::writeText(sharedSubfolder(kLowFolder) + "/OnlyLow.mp3", "x");
    std::filesystem::create_directory(high + "/Folder.mp3");
    ASSERT_TRUE(testing::makeLink(high + "/Zulu.mp3", high + "/Link.mp3"));
    // Byte order puts capitals before small letters, and "a.b" before "alpha" because the dot
    // sorts below "l".
    EXPECT_EQ(recordingTitles(), (std::vector<std::string>{"Mike", "Zulu", "a.b", "alpha"}));
}

TEST(RecordingLibrary, KbpsBelowTheBroadbandBitrateIsServedFromLow) {
    testing::ScopedAircasterRoot root;
    struct Case {
        int broadBand, kbps;
        // The boundary belongs to High: 55 goes to Low at a setting of 56, while 56 does not. The
        // request for 64 changes folder when the setting rises to 128.
        std::string_view folder;
    } cases[] = {{56, 24, kLowFolder},  {56, 55, kLowFolder},  {56, 56, kHighFolder},
                 {56, 64, kHighFolder}, {128, 64, kLowFolder}, {56, -3, kLowFolder}};
    for (const auto& c : cases) {
        writeInt(setting::kBroadBandKbps, c.broadBand);
        EXPECT_EQ(copyFolderForKbps(c.kbps), c.folder) << c.broadBand << " " << c.kbps;
    }
}

TEST(RecordingLibrary, DescribesOnlyRegularCopiesOfPlainTitles) {
    testing::ScopedAircasterRoot root;
    const std::string high = sharedSubfolder(kHighFolder);
    testing::writeText(high + "/Talk Show.mp3", std::string(1234, 'a'));
    ASSERT_TRUE(testing::setModifiedTime(high + "/Talk Show.mp3", 1700000000));
    auto facts = describeCopy(kHighFolder, "Talk Show");
    ASSERT_TRUE(facts.has_value());
    EXPECT_EQ(facts->path, high + "/Talk Show.mp3");
    EXPECT_EQ(facts->size, 1234);
    EXPECT_EQ(facts->modified, 1700000000);

    testing::writeText(root / "secret", "secret");
    ASSERT_TRUE(testing::makeLink(root / "secret", high + "/Linked.mp3"));
    testing::makeFifo(high + "/Pipe.mp3");
    // "../High/Talk Show" would reach the existing copy if it were simply joined to the folder, so
    // its refusal shows that the title itself is checked.
    for (const char* title : {"Linked", "Pipe", "Missing", "../High/Talk Show", "", ".."})
        EXPECT_FALSE(describeCopy(kHighFolder, title).has_value()) << title;
    // A copy in High does not stand in for a missing one in Low.
    EXPECT_FALSE(describeCopy(kLowFolder, "Talk Show").has_value());
}

TEST(RecordingLibrary, ACopyPathCutAtTheLimitNamesNoCopy) {
    testing::ScopedAircasterRoot root;
    const std::string folder = sharedSubfolder(kHighFolder);
    // The longest title that fits: with a folder path of 40 characters, 259 - 40 - 1 - 4 leaves
    // 215 less one for the slash already counted, that is 214.
    const size_t room = 259 - folder.size() - 1 - kCopyExtension.size();
    EXPECT_EQ(readableCopyPath(kHighFolder, std::string(room, 'a')),
              folder + "/" + std::string(room, 'a') + ".mp3");
    // One character more and the path would end in ".mp".
    EXPECT_FALSE(readableCopyPath(kHighFolder, std::string(room + 1, 'a')).has_value());
    EXPECT_FALSE(readableCopyPath(kHighFolder, "a/b").has_value());
}

}  // namespace
}  // namespace aircaster
