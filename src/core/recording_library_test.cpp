#include "core/recording_library.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "core/folders.h"
#include "core/settings.h"
#include "testing/standard_error.h"
#include "testing/temp_folder.h"

namespace aircaster {
namespace {

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(RecordingLibrary, TitlesAreTheRegularHighCopiesSorted) {
    testing::ScopedAircasterRoot root;
    const std::string high = sharedSubfolder(kHighFolder);
    for (const char* name : {"Zulu.mp3", "alpha.mp3", "Mike.mp3", "a.b.mp3", ".mp3", "x.MP3",
                             "y.mp3.part", "Show.mp3.lock", "noext"}) {
        writeFile(high + "/" + name, "x");
    }
    writeFile(sharedSubfolder(kLowFolder) + "/OnlyLow.mp3", "x");
    mkdir((high + "/Folder.mp3").c_str(), 0755);
    ASSERT_EQ(symlink((high + "/Zulu.mp3").c_str(), (high + "/Link.mp3").c_str()), 0);
    EXPECT_EQ(recordingTitles(), (std::vector<std::string>{"Mike", "Zulu", "a.b", "alpha"}));
}

TEST(RecordingLibrary, KbpsBelowTheBroadbandBitrateIsServedFromLow) {
    testing::ScopedAircasterRoot root;
    struct Case {
        int broadBand, kbps;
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
    writeFile(high + "/Talk Show.mp3", std::string(1234, 'a'));
    struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (high + "/Talk Show.mp3").c_str(), times, 0), 0);
    auto facts = describeCopy(kHighFolder, "Talk Show");
    ASSERT_TRUE(facts.has_value());
    EXPECT_EQ(facts->path, high + "/Talk Show.mp3");
    EXPECT_EQ(facts->size, 1234);
    EXPECT_EQ(facts->modified, 1700000000);

    writeFile(root / "secret", "secret");
    ASSERT_EQ(symlink((root / "secret").c_str(), (high + "/Linked.mp3").c_str()), 0);
    mkfifo((high + "/Pipe.mp3").c_str(), 0644);
    for (const char* title : {"Linked", "Pipe", "Missing", "../High/Talk Show", "", ".."})
        EXPECT_FALSE(describeCopy(kHighFolder, title).has_value()) << title;
    EXPECT_FALSE(describeCopy(kLowFolder, "Talk Show").has_value());
}

TEST(RecordingLibrary, ACopyPathCutAtTheLimitNamesNoCopy) {
    testing::ScopedAircasterRoot root;
    const std::string folder = sharedSubfolder(kHighFolder);
    const size_t room = 259 - folder.size() - 1 - kCopyExtension.size();
    EXPECT_EQ(readableCopyPath(kHighFolder, std::string(room, 'a')),
              folder + "/" + std::string(room, 'a') + ".mp3");
    EXPECT_FALSE(readableCopyPath(kHighFolder, std::string(room + 1, 'a')).has_value());
    EXPECT_FALSE(readableCopyPath(kHighFolder, "a/b").has_value());
}

}  // namespace
}  // namespace aircaster
