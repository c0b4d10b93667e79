/*
 * Checks the activity log by sending messages through the public logging calls and comparing what
 * reaches the day's file, the display and standard error. The fixture points the log at a
 * temporary folder, a recording display and a fixed clock, so file names and time prefixes are
 * known beforehand. Those settings belong to the process and not to a test object, so they are
 * installed before each fixture test and taken out after it. The later tests put obstacles in the
 * file's place: other holders, a lock, a link, a pipe, an unusable folder.
 */
#include "core/activity_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "core/open_with_retry.h"
#include "testing/file_locks.h"
#include "testing/files.h"
#include "testing/standard_error.h"
#include "testing/temp_folder.h"
#include "testing/wait_until.h"

namespace aircaster {
namespace {

struct Entry {
    std::string time, message;
    bool error;
};

class RecordingDisplay : public LogDisplay {
public:
    void showLogEntry(std::string_view time, std::string_view message, bool error) override {
        std::lock_guard<std::mutex> guard(lock);
        // The views are copied into strings because the caller's text need not outlive the call.
        entries.push_back({std::string(time), std::string(message), error});
    }
    std::mutex lock;
    std::vector<Entry> entries;
};

// Binary mode keeps the "\r\n" endings comparable byte for byte. A file that cannot be opened
// gives an empty string, the same as an empty file.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Seconds since 1970 of a local date and time.
time_t localTime(int year, int month, int day, int h, int m, int s) {
    std::tm t{};
    // tm counts years from 1900 and months from 0, so 2031 and March become 131 and 2.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = h;
    t.tm_min = m;
    t.tm_sec = s;
    // A negative value lets mktime work out whether daylight saving time applies on that date.
    t.tm_isdst = -1;
    return mktime(&t);
}

class ActivityLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        setLogFolderForTesting(folder.path());
        setLogDisplay(&display);
        setLogClock(localTime(2031, 3, 5, 14, 3, 27));
    }
    void TearDown() override {
        // The log would otherwise keep a pointer to this fixture's display, and a clock that
        // captured the fixture, after both are destroyed.
        setLogDisplay(nullptr);
        setLogClockForTesting(nullptr);
        setLogFolderForTesting("");
    }
    void setLogClock(time_t t) {
        now = t;
        // The lambda reads the member at each call and captures this, so it must not stay
        // installed longer than the fixture lives.
        setLogClockForTesting([this] { return now; });
    }
    std::string dayFile(const char* date) {
        return folder / (std::string(date) + " Aircaster Log.txt");
    }

    testing::TempFolder folder;
    RecordingDisplay display;
    time_t now = 0;
};

TEST_F(ActivityLogTest, LinesGoToTheDaysFileAndToTheDisplay) {
    logMessage("Starting audio input", false);
    logJoined("Invalid file request ", "x/y", true);
    EXPECT_EQ(fileText(dayFile("2031-03-05")),
              "14:03:27 Starting audio input\r\n14:03:27 Invalid file request x/y\r\n");
    // ASSERT leaves the test here on a wrong count, before the indexing below could go past the
    // end.
    ASSERT_EQ(display.entries.size(), 2u);
    EXPECT_EQ(display.entries[0].time, "14:03:27");
    EXPECT_FALSE(display.entries[0].error);
    EXPECT_TRUE(display.entries[1].error);
}

TEST_F(ActivityLogTest, MidnightStartsANewFile) {
    setLogClock(localTime(2031, 3, 5, 23, 59, 59));
    logMessage("late", false);
    setLogClock(localTime(2031, 3, 6, 0, 0, 0));
    logMessage("early", false);
    EXPECT_EQ(fileText(dayFile("2031-03-05")), "23:59:59 late\r\n");
    EXPECT_EQ(fileText(dayFile("2031-03-06")), "00:00:00 early\r\n");
}

// Both sides of the limit: 509 characters make a line of 9 + 509 + 2 = 520 bytes in the file,
// while 510 leave no trace there and still reach the display whole.
TEST_F(ActivityLogTest, MessagesOver509CharactersAreShownButNotWritten) {
    logMessage(std::string(509, 'a'), false);
    logMessage(std::string(510, 'b'), false);
    EXPECT_EQ(fileText(dayFile("2031-03-05")), "14:03:27 " + std::string(509, 'a') + "\r\n");
    ASSERT_EQ(display.entries.size(), 2u);
    EXPECT_EQ(display.entries[1].message, std::string(510, 'b'));
}

TEST_F(ActivityLogTest, ControlCharactersFromOutsideAreShownEscapedEverywhere) {
    // A stream title taken from a request, trying to forge a line of its own; and a message of
    // 509 characters whose escaping makes it longer is still written whole.
    const std::string forged = "Streaming fA\r\n09:99:99 Stopping web server (64 kpbs)";
    const std::string shown = "Streaming fA\\r\\n09:99:99 Stopping web server (64 kpbs)";
    // 502 characters plus 7 more make 509. Escaped, those 7 take 17, so the shown text has 519,
    // which proves that the limit applies to the length before escaping.
    const std::string full = std::string(502, 'c') + "\x1b[2J\x01\t\n";
    const std::string fullShown = std::string(502, 'c') + "\\x1B[2J\\x01\\x09\\n";
    ASSERT_EQ(full.size(), 509u);
    std::string err = testing::captureStandardError([&] {
        setLogToStandardError(true);
        logMessage(forged, false);
        logMessage(full, false);
        // TearDown does not reset this switch, so it is turned off here or later tests would write
        // to standard error too.
        setLogToStandardError(false);
    });
    EXPECT_EQ(fileText(dayFile("2031-03-05")),
              "14:03:27 " + shown + "\r\n14:03:27 " + fullShown + "\r\n");
    // Lines on standard error end in "\n" alone, those in the file in "\r\n".
    EXPECT_EQ(err, "14:03:27 " + shown + "\n14:03:27 " + fullShown + "\n");
    ASSERT_EQ(display.entries.size(), 2u);
    EXPECT_EQ(display.entries[0].message, shown);
    EXPECT_EQ(display.entries[1].message, fullShown);
}

TEST_F(ActivityLogTest, FormattedAndJoinedMessagesAreCut) {
    logFormatted("Streaming %s (%d kpbs)", "Aircaster Live 1", 64);
    logFormattedError("%s", std::string(600, 'f').c_str());
    // The first text has 14 characters, so 245 of the 300 that follow fit into 259.
    logJoined("Serving file: ", std::string(300, 'j'), false);
    ASSERT_EQ(display.entries.size(), 3u);
    EXPECT_EQ(display.entries[0].message, "Streaming Aircaster Live 1 (64 kpbs)");
    EXPECT_EQ(display.entries[1].message.size(), 511u);
    EXPECT_TRUE(display.entries[1].error);
    EXPECT_EQ(display.entries[2].message.size(), 259u);
}

TEST_F(ActivityLogTest, AppendsBesideAReaderThatSharesWrites) {
    logMessage("first", false);
    SharedFile reader = SharedFile::open(dayFile("2031-03-05"), kAccessRead,
                                         kShareRead | kShareWrite, FileCreation::OpenExisting);
    ASSERT_TRUE(reader.valid());
    logMessage("second", false);
    EXPECT_EQ(fileText(dayFile("2031-03-05")), "14:03:27 first\r\n14:03:27 second\r\n");
}

TEST_F(ActivityLogTest, NoOtherHolderOfTheDaysFileHoldsALineUp) {
    logMessage("first", false);
    const std::string day = dayFile("2031-03-05");
    // Another process holds the file's lock for as long as it likes.
    testing::LockHoldingProcess holder(day);
    ASSERT_TRUE(holder.valid());
    // And this process has it open refusing writes to others.
    SharedFile refusing =
        SharedFile::open(day, kAccessRead, kShareRead, FileCreation::OpenExisting);
    ASSERT_TRUE(refusing.valid());
    const auto start = std::chrono::steady_clock::now();
    logMessage("second", false);
    logMessage("third", false);
    const long took = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - start)
                                            .count());
    holder.end();
    // No wait at all is asked of the log; the bound only leaves room for a loaded machine.
    EXPECT_LT(took, 5000);
    EXPECT_EQ(fileText(day), "14:03:27 first\r\n14:03:27 second\r\n14:03:27 third\r\n");
    EXPECT_EQ(display.entries.back().message, "third");
}

TEST_F(ActivityLogTest, ALinkOrAPipeInPlaceOfTheDaysFileIsNeverWrittenThrough) {
    const std::string day = dayFile("2031-03-05");
    const std::string target = folder / "elsewhere";
    // The temporary stream is destroyed at the end of this statement, so the text is in the file
    // before the link is made.
    std::ofstream(target) << "kept\n";
    ASSERT_TRUE(testing::makeLink(target, day));
    logMessage("through a link", false);
    EXPECT_EQ(fileText(target), "kept\n");
    // Removes the link itself and not its target, which frees the name for the pipe.
    ASSERT_TRUE(std::filesystem::remove(day));
    ASSERT_TRUE(testing::makeFifo(day));
    logMessage("into a pipe", false);  // returns: a pipe without a reader is never waited on
    EXPECT_EQ(display.entries.back().message, "into a pipe");
}

TEST_F(ActivityLogTest, AnUnwritableFolderStillDisplays) {
    // The path is set before anything exists there; the next line makes it a regular file, so no
    // day's file can be created beneath it.
    setLogFolderForTesting(folder / "not-a-folder");
    std::ofstream(folder / "not-a-folder") << "file";
    logMessage("shown anyway", true);
    ASSERT_EQ(display.entries.size(), 1u);
    EXPECT_EQ(display.entries[0].message, "shown anyway");
}

TEST_F(ActivityLogTest, ServiceRoleCopiesLinesToStandardError) {
    std::string out = testing::captureStandardError([] {
        setLogToStandardError(true);
        logMessage("Starting web server", false);
        setLogToStandardError(false);
    });
    EXPECT_EQ(out, "14:03:27 Starting web server\n");
}

TEST(ActivityLogName, IsTheDateAndTheProductName) {
    std::tm date{};
    // Only the three date fields are filled in, with March as 2; the expected name shows month and
    // day padded to two digits.
    date.tm_year = 2031 - 1900;
    date.tm_mon = 2;
    date.tm_mday = 5;
    EXPECT_EQ(logFileName(date), "2031-03-05 Aircaster Log.txt");
}

}  // namespace
}  // namespace aircaster
