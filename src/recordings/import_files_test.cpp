#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "audio/audio_sink.h"
#include "audio/audio_test_support.h"
#include "audio/error_stream.h"
#include "audio/mp3/mp3_stream.h"
#include "audio/null_sink.h"
#include "core/components.h"
#include "core/folders.h"
#include "core/settings.h"
#include "platform/file_lock.h"
#include "platform/file_system.h"
#include "recordings/add_recordings.h"
#include "recordings/import_files.h"
#include "recordings/pump_to_sink.h"
#include "recordings/recording_list.h"
#include "recordings/recordings_test_support.h"
#include "testing/file_mode_mask.h"
#include "testing/files.h"

namespace aircaster {
namespace {

using test::RecordedProgress;
using testing::readFile;
using testing::writeFile;

std::vector<int16_t> square(int channels, int frames) {
    std::vector<int16_t> v(static_cast<size_t>(channels * frames));
    // A square wave of 441 Hz at 44100 Hz, well inside every copy's band.
    const size_t half = 50 * static_cast<size_t>(channels);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<int16_t>((i / half) % 2 ? 8000 : -8000);
    return v;
}

class Import : public ::testing::Test {
protected:
    void SetUp() override { testing::registerEncoder(); }
    std::string wav(const std::string& name, int channels, int rate, int frames) {
        const std::string path = root_ / name;
        writeFile(path, test::simpleWav(static_cast<uint16_t>(channels),
                                        static_cast<uint32_t>(rate), square(channels, frames)));
        return path;
    }
    std::string copy(std::string_view folder, const std::string& title) {
        return joinPath(sharedSubfolder(folder), title + ".mp3");
    }
    bool exists(const std::string& path) { return pathFacts(path).has_value(); }

    testing::ScopedAircasterRoot root_;
    RecordedProgress window_;
};

TEST_F(Import, MakesAHighAndALowCopyOfEachFile) {
    const std::string a = wav("a.wav", 2, 44100, 44100 * 2);
    const std::string b = wav("b.wav", 1, 8000, 8000 * 2);
    ImportOutcome outcome;
    ASSERT_EQ(importFiles({a, b}, window_, &outcome), TaskResult::Done);
    EXPECT_EQ(outcome.copiesMade, 4);
    EXPECT_EQ(outcome.copiesFailed, 0);
    struct Case {
        std::string folder, title;
        int32_t rate;
        uint8_t channels;
        int32_t sourceSeconds;
    } cases[] = {{"High", "a", 44100, 2, 2},
                 {"Low", "a", 22050, 1, 2},
                 {"High", "b", 8000, 1, 2},
                 {"Low", "b", 8000, 1, 2}};
    for (const auto& c : cases) {
        StreamRef s = openMp3(copy(c.folder, c.title));
        ASSERT_TRUE(s->ok()) << c.folder << c.title;
        EXPECT_EQ(s->sampleRate(), c.rate) << c.folder << c.title;
        EXPECT_EQ(s->channels(), c.channels) << c.folder << c.title;
        // Within one frame of the source, beyond the encoder's padding.
        EXPECT_NEAR(s->length(), c.rate * c.sourceSeconds, 1152 * 2 + 1105) << c.folder << c.title;
    }
    EXPECT_EQ(recordingTitles(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(window_.lineLog.front(), "Loading...");
    EXPECT_NE(std::find(window_.lineLog.begin(), window_.lineLog.end(), "b.wav"),
              window_.lineLog.end());
    EXPECT_EQ(window_.lines[0], "Encoding Audio...");
    EXPECT_EQ(window_.lines[1], "Please wait...");
}

// The names in a folder (hidden ones too).
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(Import, CancellingDuringTheSecondFilesCopiesLeavesItAsItWas) {
    const std::vector<std::string> files = {wav("one.wav", 2, 44100, 44100),
                                            wav("two.wav", 2, 44100, 44100 * 4),
                                            wav("three.wav", 2, 44100, 44100)};
    // Old copies of the second and third files stay as they were.
    writeFile(copy("High", "two"), {4, 5, 6});
    writeFile(copy("Low", "two"), {7, 8});
    writeFile(copy("Low", "three"), {1, 2, 3});
    int pumpsAtTwo = -1;
    window_.cancelWhen = [&] {
        if (pumpsAtTwo < 0 && window_.lines[1] == "Please wait..." &&
            std::find(window_.lineLog.begin(), window_.lineLog.end(), "two.wav") !=
                window_.lineLog.end()) {
            pumpsAtTwo = window_.pumps;
        }
        return pumpsAtTwo >= 0 && window_.pumps >= pumpsAtTwo + 5;
    };
    EXPECT_EQ(importFiles(files, window_), TaskResult::Cancelled);
    EXPECT_TRUE(openMp3(copy("High", "one"))->ok());
    EXPECT_TRUE(openMp3(copy("Low", "one"))->ok());
    // The copies in progress were never put in place, and nothing of them is left.
    EXPECT_EQ(readFile(copy("High", "two")), (std::vector<uint8_t>{4, 5, 6}));
    EXPECT_EQ(readFile(copy("Low", "two")), (std::vector<uint8_t>{7, 8}));
    EXPECT_EQ(namesIn(sharedSubfolder("High")), (std::vector<std::string>{"one.mp3", "two.mp3"}));
    EXPECT_EQ(namesIn(sharedSubfolder("Low")),
              (std::vector<std::string>{"one.mp3", "three.mp3", "two.mp3"}));
    EXPECT_FALSE(exists(copy("High", "three")));
    EXPECT_EQ(readFile(copy("Low", "three")), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(Import, LinksInTheCopiesPlacesAreReplacedNotWrittenThrough) {
    const std::string outside = root_ / "outside";
    ASSERT_TRUE(makeFolder(outside, 0755));
    struct Planted {
        std::string link, target;
    } planted[] = {{copy("High", "show"), outside + "/high-target"},
                   {copy("Low", "show"), outside + "/low-target"},
                   {copy("Low", "show") + ".part", outside + "/part-target"},
                   {copy("High", "show") + ".part", outside + "/missing-target"}};
    for (const auto& p : planted) {
        if (p.target.find("missing") == std::string::npos) writeFile(p.target, {9, 9});
        ASSERT_TRUE(testing::makeLink(p.target, p.link)) << p.link;
    }
    ImportOutcome outcome;
    ASSERT_EQ(importFiles({wav("show.wav", 2, 44100, 44100)}, window_, &outcome), TaskResult::Done);
    EXPECT_EQ(outcome.copiesMade, 2);
    for (const auto& p : planted) {
        if (p.target.find("missing") == std::string::npos) {
            EXPECT_EQ(readFile(p.target), (std::vector<uint8_t>{9, 9})) << p.target;
        } else {
            EXPECT_FALSE(exists(p.target)) << p.target;
        }
    }
    // The copies took the links' places.
    for (const char* folder : {"High", "Low"}) {
        auto facts = entryFacts(copy(folder, "show"));
        ASSERT_TRUE(facts.has_value());
        EXPECT_TRUE(facts->isRegularFile()) << folder;
        EXPECT_TRUE(openMp3(copy(folder, "show"))->ok()) << folder;
    }
}

TEST_F(Import, BothEncodersOfAFileWorkAtTheSameTime) {
    // A stand-in encoder that logs when it starts and when its input ends.
    const std::string log = root_ / "encoders.log";
    const std::string script = root_ / "encoder.sh";
    const std::string body = "#!/bin/sh\nfor last; do :; done\necho start >> '" + log +
                             "'\ncat > \"$last\"\necho end >> '" + log + "'\n";
    writeFile(script, {body.begin(), body.end()});
    testing::setMode(script, 0755);
    registerComponent("mp3el", script);
    ImportOutcome outcome;
    ASSERT_EQ(importFiles({wav("a.wav", 2, 44100, 44100)}, window_, &outcome), TaskResult::Done);
    EXPECT_EQ(outcome.copiesMade, 2);
    const std::vector<uint8_t> logged = readFile(log);
    EXPECT_EQ(std::string(logged.begin(), logged.end()), "start\nstart\nend\nend\n");
    // The Low copy was moved into place; its stand-in got the 22050 Hz stereo feed that the
    // encoder mixes down itself (" -a").
    EXPECT_EQ(readFile(copy("Low", "a")).size(), 22050u * 4);
    EXPECT_EQ(readFile(copy("High", "a")).size(), 44100u * 4);
    EXPECT_EQ(namesIn(sharedSubfolder("Low")), std::vector<std::string>{"a.mp3"});
}

TEST_F(Import, AFileADecoderProgramReadsIsDecodedOnceForBothCopies) {
    const std::string log = root_ / "runs.log";
    const std::string script = root_ / "oggdec.sh";
    const std::string body = "#!/bin/sh\necho run >> '" + log + "'\ncp '" +
                             wav("decoded.wav", 1, 22050, 22050) + "' \"$2\"\n";
    writeFile(script, {body.begin(), body.end()});
    testing::setMode(script, 0755);
    registerComponent("oggdec", script);
    writeFile(root_ / "song.ogg", {1, 2, 3});
    ImportOutcome outcome;
    ASSERT_EQ(importFiles({root_ / "song.ogg"}, window_, &outcome), TaskResult::Done);
    EXPECT_EQ(outcome.copiesMade, 2);
    EXPECT_EQ(readFile(log).size(), 4u);  // one "run\n"
    EXPECT_TRUE(openMp3(copy("Low", "song"))->ok());
}

TEST_F(Import, AFailedFileIsCountedAndTheImportGoesOn) {
    const std::string bad = root_ / "bad.au";
    writeFile(bad, {'.', 's', 'n', 'd'});
    const std::string good = wav("good.wav", 1, 22050, 22050);
    ImportOutcome outcome;
    EXPECT_EQ(importFiles({bad, good}, window_, &outcome), TaskResult::Done);
    EXPECT_EQ(outcome.copiesFailed, 2);
    EXPECT_EQ(outcome.copiesMade, 2);
    // Its message once: without a "High" copy the "Low" one is not attempted.
    ASSERT_EQ(window_.box.shown().size(), 1u);
    EXPECT_FALSE(exists(copy("High", "bad")));
    EXPECT_FALSE(exists(copy("Low", "bad")));
    EXPECT_TRUE(exists(copy("High", "good")));
}

TEST_F(Import, TitlesThatCannotNameTheirCopiesAreRefusedWithAMessage) {
    // The longest title whose copy path keeps its ".mp3" within the path limit ("High" is
    // the longer folder), and whose lock name fits the file system's limit.
    const size_t folder = sharedSubfolder("High").size();
    const size_t longest = std::min<size_t>(kMaxText - folder - 1 - 4, 255 - 4 - 5);
    const std::string fits(longest, 'f');
    struct Case {
        std::string title;
        std::string why;  // empty: imported
    } cases[] = {
        {"back\\slash\\", "holds a backslash"},
        {"a\\b", "holds a backslash"},
        {"", "its name gives it no title."},
        {".", "its name gives it no title."},
        {fits, ""},
        // Two titles that differ only past the limit would share one cut file.
        {fits + "X", "a title may have at most " + std::to_string(longest) + " here"},
        {fits + "Y", "a title may have at most " + std::to_string(longest) + " here"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        RecordedProgress window;
        ImportOutcome outcome;
        const std::string in = wav(c.title + ".wav", 1, 8000, 800);
        EXPECT_EQ(importFiles({in}, window, &outcome), TaskResult::Done);
        if (c.why.empty()) {
            EXPECT_EQ(outcome.copiesMade, 2);
            EXPECT_TRUE(window.box.shown().empty());
            continue;
        }
        EXPECT_EQ(outcome.copiesFailed, 2);
        ASSERT_EQ(window.box.shown().size(), 1u);
        const std::string shown = window.box.shown()[0];
        EXPECT_TRUE(shown.starts_with("Error: Cannot import the file \"" + in + "\": ")) << shown;
        EXPECT_NE(shown.find(c.why), std::string::npos) << shown;
    }
    // Only the title that fits has copies, each named by the whole title and ".mp3".
    for (const char* f : {"High", "Low"}) {
        EXPECT_EQ(namesIn(sharedSubfolder(f)), std::vector<std::string>{fits + ".mp3"}) << f;
    }
}

// Records the replace questions and gives the answers of a table.
class RecordedReplace : public ReplacePrompt {
public:
    std::map<std::string, ReplaceAnswer> answers;
    std::vector<std::string> asked;
    ReplaceAnswer askReplace(const std::string& title, const std::string& path) override {
        asked.push_back(title + " <- " + path);
        const auto it = answers.find(title);
        return it == answers.end() ? ReplaceAnswer::Replace : it->second;
    }
};

TEST_F(Import, AFileThatWouldReplaceARecordingIsAskedAbout) {
    ASSERT_EQ(importFiles({wav("old.wav", 1, 8000, 800), wav("kept.wav", 1, 8000, 800)}, window_),
              TaskResult::Done);
    // A recording that exists only as a "Low" copy is not listed, so not asked about.
    writeFile(copy("Low", "lowonly"), {1});
    std::filesystem::create_directories(root_ / "again");
    const std::string oldAgain = wav("again/old.wav", 1, 8000, 800);
    const std::string keptAgain = wav("again/kept.wav", 1, 8000, 800);
    const std::string fresh = wav("fresh.wav", 1, 8000, 800);
    const std::string freshAgain = wav("again/fresh.wav", 1, 8000, 800);
    const std::string lowOnly = wav("lowonly.wav", 1, 8000, 800);
    const std::string refused = wav("a\\b.wav", 1, 8000, 800);
    {
        RecordedReplace replace;
        replace.answers["kept"] = ReplaceAnswer::Skip;
        std::vector<std::string> paths = {oldAgain, keptAgain, fresh, freshAgain, lowOnly, refused};
        ASSERT_TRUE(askReplacements(paths, replace));
        // The existing titles, and the second file of a title new to this add.
        EXPECT_EQ(replace.asked,
                  (std::vector<std::string>{"old <- " + oldAgain, "kept <- " + keptAgain,
                                            "fresh <- " + freshAgain}));
        EXPECT_EQ(paths, (std::vector<std::string>{oldAgain, fresh, freshAgain, lowOnly, refused}));
    }
    {
        RecordedReplace replace;
        replace.answers["old"] = ReplaceAnswer::Cancel;
        std::vector<std::string> paths = {fresh, oldAgain, keptAgain};
        EXPECT_FALSE(askReplacements(paths, replace));
        EXPECT_EQ(replace.asked.size(), 1u);
    }
}

TEST_F(Import, WithoutTheEncoderTheCopiesFailWithOneMessage) {
    unregisterComponent("mp3el");
    ImportOutcome outcome;
    const std::string in = wav("a.wav", 1, 8000, 800);
    EXPECT_EQ(importFiles({in}, window_, &outcome), TaskResult::Done);
    EXPECT_EQ(outcome.copiesFailed, 2);
    // Both copies fail for the one reason, which is told once.
    EXPECT_EQ(window_.box.shown(),
              std::vector<std::string>{"Error: Cannot encode the file \"" + in +
                                       "\": the encoder program (component mp3el) is not "
                                       "registered."});
}

TEST_F(Import, ACopyThatFailsLeavesTheTitleAsItWas) {
    // A folder in the High copy's place: neither copy is put in place.
    ASSERT_TRUE(makeFolder(copy("High", "a"), 0755));
    ImportOutcome outcome;
    EXPECT_EQ(importFiles({wav("a.wav", 2, 44100, 44100)}, window_, &outcome), TaskResult::Done);
    EXPECT_EQ(outcome.copiesFailed, 2);
    EXPECT_EQ(outcome.copiesMade, 0);
    EXPECT_FALSE(exists(copy("Low", "a")));
    EXPECT_EQ(namesIn(sharedSubfolder("Low")), std::vector<std::string>{});

    // An encoder that fails its High copy only: the Low copy it made is not put in place,
    // and the title's earlier copies stay.
    writeFile(copy("High", "b"), {1});
    writeFile(copy("Low", "b"), {2});
    const std::string picky = root_ / "picky.sh";
    const std::string pickyBody =
        "#!/bin/sh\ncase \"$*\" in *\"-b 56 \"*) echo cannot write >&2; exit 1;; esac\n"
        "for last; do :; done\ncat > \"$last\"\n";
    writeFile(picky, {pickyBody.begin(), pickyBody.end()});
    testing::setMode(picky, 0755);
    registerComponent("mp3el", picky);
    outcome = {};
    const std::string b = wav("b.wav", 2, 44100, 44100);
    EXPECT_EQ(importFiles({b}, window_, &outcome), TaskResult::Done);
    // The encoder's status and its own words, once.
    EXPECT_EQ(
        window_.box.shown(),
        std::vector<std::string>{"Error: Cannot encode the file \"" + b + "\": the encoder \"" +
                                 picky + "\" exited with status 1.\ncannot write"});
    EXPECT_EQ(outcome.copiesFailed, 2);
    EXPECT_EQ(readFile(copy("High", "b")), (std::vector<uint8_t>{1}));
    EXPECT_EQ(readFile(copy("Low", "b")), (std::vector<uint8_t>{2}));

    // An encoder that stops taking its input and exits as if all were well fails both.
    const std::string script = root_ / "quitter.sh";
    const std::string body = "#!/bin/sh\nexec 0<&-\nexit 0\n";
    writeFile(script, {body.begin(), body.end()});
    testing::setMode(script, 0755);
    registerComponent("mp3el", script);
    outcome = {};
    EXPECT_EQ(importFiles({wav("c.wav", 2, 44100, 44100 * 2)}, window_, &outcome),
              TaskResult::Done);
    EXPECT_EQ(outcome.copiesFailed, 2);
    EXPECT_EQ(outcome.copiesMade, 0);
    EXPECT_FALSE(exists(copy("Low", "c")));
    EXPECT_FALSE(exists(copy("High", "c")));
    // No part of any of them is left behind.
    EXPECT_EQ(namesIn(sharedSubfolder("High")), (std::vector<std::string>{"a.mp3", "b.mp3"}));
    EXPECT_EQ(namesIn(sharedSubfolder("Low")), (std::vector<std::string>{"b.mp3"}));
}

TEST_F(Import, CopiesInTheSharedFoldersAreWritableByTheGroup) {
    testing::ScopedFileModeMask mask(022);
    // 24 kbit/s mono: the High copy, made first, is then copied as it is for both copies of
    // "talk" (an MP3 at or below both bitrates).
    ASSERT_EQ(encodeRecording(wav("talk.wav", 1, 8000, 8000 * 2), root_.path(), 24, window_),
              TaskResult::Done);
    ImportOutcome outcome;
    ASSERT_EQ(importFiles({wav("a.wav", 2, 44100, 44100), root_ / "talk.mp3"}, window_, &outcome),
              TaskResult::Done);
    EXPECT_EQ(outcome.copiesMade, 4);
    for (const char* folder : {"High", "Low"}) {
        for (const char* title : {"a", "talk"}) {
            auto facts = pathFacts(copy(folder, title));
            ASSERT_TRUE(facts.has_value()) << folder << title;
            EXPECT_EQ(facts->mode, 0664u) << folder << title;
        }
    }
    // Outside the shared folders the user's own mask stands.
    auto own = pathFacts(root_ / "talk.mp3");
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(own->mode, 0644u);
}

TEST_F(Import, ImportsOfOneTitleTakeTurns) {
    // Another import holds the title: this one waits, touching nothing, until it is let go.
    FileLock other;
    const std::string lock = copy("High", "x") + ".lock";
    ASSERT_EQ(other.tryLock(lock, 0664, LockFileKind::RemovedOnUnlock), FileLockResult::Locked);
    bool touchedWhileHeld = false;
    window_.cancelWhen = [&] {
        if (other.held() && window_.pumps >= 3) {
            touchedWhileHeld = exists(copy("High", "x")) || namesIn(sharedSubfolder("Low")).size();
            other.unlock();
        }
        return false;
    };
    ImportOutcome outcome;
    ASSERT_EQ(importFiles({wav("x.wav", 1, 22050, 22050)}, window_, &outcome), TaskResult::Done);
    EXPECT_FALSE(touchedWhileHeld);
    EXPECT_FALSE(other.held());
    EXPECT_EQ(outcome.copiesMade, 2);
    EXPECT_NE(std::find(window_.lineLog.begin(), window_.lineLog.end(),
                        "Waiting for another import of this title..."),
              window_.lineLog.end());
    // Its own lock is gone with it.
    EXPECT_FALSE(exists(lock));

    // The wait can be cancelled; the files before it are done.
    ASSERT_EQ(other.tryLock(copy("High", "z") + ".lock", 0664, LockFileKind::RemovedOnUnlock),
              FileLockResult::Locked);
    test::RecordedProgress cancelling;
    cancelling.cancelWhen = [&] {
        return cancelling.lines[0] == "Waiting for another import of this title...";
    };
    outcome = {};
    EXPECT_EQ(importFiles({wav("y.wav", 1, 22050, 22050), wav("z.wav", 1, 22050, 22050)},
                          cancelling, &outcome),
              TaskResult::Cancelled);
    EXPECT_EQ(outcome.copiesMade, 2);
    EXPECT_TRUE(exists(copy("Low", "y")));
    EXPECT_FALSE(exists(copy("High", "z")));
    EXPECT_TRUE(other.held());
}

TEST_F(Import, AnMp3IsCopiedByTheBitrateOfItsAudioNotOfItsTags) {
    // 24 kbit/s for 2 s, behind 1 MB of cover art and before an ID3v1 tag: 1.1 MB in all,
    // over 4 Mbit/s by its size, 24 kbit/s by its sound.
    ASSERT_EQ(encodeRecording(wav("talk.wav", 1, 8000, 8000 * 2), root_.path(), 24, window_),
              TaskResult::Done);
    const std::vector<uint8_t> audio = readFile(root_ / "talk.mp3");
    constexpr uint32_t kArt = 1'000'000;
    std::vector<uint8_t> tagged = {'I', 'D', '3', 4, 0, 0};
    for (int shift : {21, 14, 7, 0}) tagged.push_back(static_cast<uint8_t>((kArt >> shift) & 0x7F));
    tagged.resize(tagged.size() + kArt, 0);  // padding stands in for the picture
    tagged.insert(tagged.end(), audio.begin(), audio.end());
    std::vector<uint8_t> v1(128, 0);
    v1[0] = 'T', v1[1] = 'A', v1[2] = 'G';
    tagged.insert(tagged.end(), v1.begin(), v1.end());
    writeFile(root_ / "podcast.mp3", tagged);
    ImportOutcome outcome;
    ASSERT_EQ(importFiles({root_ / "podcast.mp3"}, window_, &outcome), TaskResult::Done);
    EXPECT_EQ(outcome.copiesMade, 2);
    EXPECT_EQ(readFile(copy("High", "podcast")), tagged);
    EXPECT_EQ(readFile(copy("Low", "podcast")), tagged);
}

TEST_F(Import, ReencodingAFileIntoItsOwnCopyKeepsTheSource) {
    // A WAV imported from the High folder under the name of its own copy's title would be
    // truncated by the encoder; here an MP3 in High re-encoded for Low.
    // Long enough that the decoder cannot have read it whole when the encoder starts.
    const std::string source = wav("x.wav", 2, 44100, 44100 * 20);
    ASSERT_EQ(encodeRecording(source, sharedSubfolder("High"), 128, window_), TaskResult::Done);
    const std::string high = copy("High", "x");
    ASSERT_EQ(encodeRecording(high, sharedSubfolder("High"), 32, window_), TaskResult::Done);
    StreamRef s = openMp3(high);
    ASSERT_TRUE(s->ok());
    EXPECT_NEAR(s->length(), 44100 * 20, 4000);
    // The sound, not silence from a truncated source.
    const std::vector<int32_t> decoded = test::readAll(*s);
    int64_t loud = 0;
    for (int32_t v : decoded) loud += std::abs(v) > fromPcm16(4000);
    EXPECT_GT(loud, static_cast<int64_t>(decoded.size() / 2));
}

// A sink that keeps what it is given.
class KeepingSink : public AudioSink {
public:
    KeepingSink(int32_t rate, uint8_t channels) : AudioSink(rate, channels) {}
    void write(const int32_t* samples, int32_t frames) override {
        countFrames(frames);
        kept.insert(kept.end(), samples, samples + frames * channels());
    }
    std::vector<int32_t> kept;
};

TEST(PumpToSink, ConvertsLimitsAndWritesEveryFrameInBlocks) {
    RecordedProgress window;
    // 20000 frames of 6-channel 48 kHz at full scale into a 24 kHz stereo sink.
    StreamRef source(new test::FunctionStream(
        48000, 6, 20000, kPeak16, [](int64_t f, int) { return f % 2 ? kPeak16 : -kPeak16; }));
    auto* sink = new KeepingSink(24000, 2);
    SinkRef held(sink);
    ASSERT_EQ(pumpToSink("Encoding Audio...", source, held, window), TaskResult::Done);
    EXPECT_EQ(sink->framesWritten(), 10000);
    for (int32_t v : sink->kept) ASSERT_LE(std::abs(v), kPeak16);
    EXPECT_EQ(window.lines[0], "Encoding Audio...");
    EXPECT_EQ(window.lines[1], "Please wait...");
    // 0, then one step of 8192 / 10000 per block.
    ASSERT_EQ(window.progress.size(), 3u);
    EXPECT_NEAR(window.progress[1], 0.8192, 1e-9);
    EXPECT_EQ(window.pumps, 2);
}

TEST(PumpToSink, FailsForAnErrorSourceOrAnUnusableSink) {
    RecordedProgress window;
    SinkRef sink(new KeepingSink(8000, 1));
    EXPECT_EQ(pumpToSink("t", makeErrorStream(StreamError::Corrupt), sink, window),
              TaskResult::Failed);
    StreamRef ok(new test::FunctionStream(8000, 1, 100, kPeak16, [](int64_t, int) { return 0; }));
    EXPECT_EQ(pumpToSink("t", ok, SinkRef(new NullSink), window), TaskResult::Failed);
    EXPECT_TRUE(window.box.shown().empty());
}

TEST(RecordingList, ListsTheHighFolderAndRemovesLowOnlyAfterHigh) {
    testing::ScopedAircasterRoot root;
    auto put = [](std::string_view folder, const std::string& name) {
        writeFile(joinPath(sharedSubfolder(folder), name), {1});
    };
    put("High", "b.mp3");
    put("High", "a.mp3");
    put("High", "notes.txt");
    put("High", "upper.MP3");
    put("Low", "a.mp3");
    put("Low", "lowonly.mp3");
    put("Low", "c.mp3");
    EXPECT_EQ(recordingTitles(), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(removeRecording("a"));
    EXPECT_FALSE(pathFacts(joinPath(sharedSubfolder("Low"), "a.mp3")).has_value());
    // No High copy: nothing is removed.
    EXPECT_FALSE(removeRecording("c"));
    EXPECT_TRUE(pathFacts(joinPath(sharedSubfolder("Low"), "c.mp3")).has_value());
    // A title never reaches outside the folders.
    put("High", "../escape.mp3");
    EXPECT_FALSE(removeRecording("../escape"));
    EXPECT_TRUE(pathFacts(sharedDataFolder() + "/escape.mp3").has_value());
    EXPECT_EQ(recordingTitles(), (std::vector<std::string>{"b"}));
}

}  // namespace
}  // namespace aircaster
