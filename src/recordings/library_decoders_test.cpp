/*
 * Runs the DSS, VoiceIt and Real Audio decoders against fake libraries and compares what each
 * leaves behind: its result, the window's lines and warnings, the library's call log and the bytes
 * of the WAV. The decoders find the DSS and VoiceIt fakes through the component registration,
 * while the Real Audio cases pass an already loaded library in. Environment variables steer the
 * fakes and name their log, so a FakeLibraryEnv must live around each run whose calls or switches
 * matter. The last test decodes real audio made by ffmpeg and forks a child for each decode,
 * because the library is loaded once per process.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "audio/audio_test_support.h"
#include "audio/formats/wav_reader.h"
#include "audio/formats/wav_writer.h"
#include "core/components.h"
#include "core/setting_names.h"
#include "core/settings.h"
#include "recordings/library_decoders.h"
#include "recordings/real_audio_decoder.h"
#include "recordings/recordings_test_support.h"
#include "testing/forked_child.h"
#include "testing/standard_error.h"
#include "testing/temp_folder.h"

namespace aircaster {
namespace {

using test::Bytes;
using test::RecordedProgress;

// The fakes' call log and behaviour switches, reset for every case.
class FakeLibraryEnv {
public:
    explicit FakeLibraryEnv(const std::string& log) : log_(log) {
        // An old log is deleted first, so calls() returns only what was logged during this
        // object's life.
        std::filesystem::remove(log_);
        setenv("FAKE_LIBRARY_LOG", log_.c_str(), 1);
    }
    ~FakeLibraryEnv() {
        // The environment belongs to the whole process. A switch that a test sets but this list
        // lacks would carry over into later cases.
        for (const char* v : {"FAKE_LIBRARY_LOG", "FAKE_FAIL", "FAKE_DSS_TYPE", "FAKE_DSS_LENGTH",
                              "FAKE_DSS_BLOCKS", "FAKE_RA_BUFFERS"})
            unsetenv(v);
    }
    void set(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }
    std::vector<std::string> calls() const {
        // If no call was logged there may be no file; the stream then fails to open and the list
        // is empty. Callers therefore check the size before they index.
        std::ifstream in(log_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

private:
    std::string log_;
};

// One "Error" warning with `message`, or none when it is empty.
void expectWarning(const RecordedProgress& progress, const std::string& message) {
    if (message.empty()) {
        EXPECT_TRUE(progress.box.texts.empty());
        return;
    }
    // A failed ASSERT returns from this helper only, and the calling test goes on. It is needed
    // here because the next two lines index the first warning.
    ASSERT_EQ(progress.box.texts.size(), 1u);
    EXPECT_EQ(progress.box.titles[0], "Error");
    EXPECT_EQ(progress.box.texts[0], message);
}

void registerDss(const std::string& library) {
    ASSERT_EQ(registerComponent("dss32", library), RegisterResult::Written);
}

TEST(DssDecoder, CallOrderFormatsBlocksAndResults) {
    struct Case {
        const char* name;
        const char* fail;
        int type;
        int blocks;
        int length;
        TaskResult result;
        const char* message;
        // Zero means the run fails before a WAV is made, and the test then checks that no file
        // exists.
        uint32_t rate;
        size_t dataBytes;
        // Null means decoding is never started, so the test expects no "start" entry in the log.
        const char* startOptions;
    };
    constexpr const char* kCannotOpen =
        "Unable to open DSS file.\r\nThis means the file might not be a true DSS file or the file "
        "is corrupt.";
    const Case cases[] = {
        // Blocks alternate flagged (480 bytes, 30 counts) and not (528 bytes, 24 counts).
        {"type 1", "", 1, 4, 1000, TaskResult::Done, "", 11025, 2 * 480 + 2 * 528, "64"},
        // Type 2: 8000 Hz, and the option bit is cleared before the header.
        {"type 2", "", 2, 3, 1000, TaskResult::Done, "", 8000, 2 * 480 + 528, "0"},
        // Type 3: its flagged blocks are 660 bytes.
        {"type 3", "", 3, 3, 1000, TaskResult::Done, "", 11025, 2 * 660 + 528, "64"},
        // The count reaches the length after two blocks (30 + 24).
        {"stops at the length", "", 1, 10, 50, TaskResult::Done, "", 11025, 480 + 528, "64"},
        {"initialisation refused", "init", 1, 3, 1000, TaskResult::Failed, "", 0, 0, nullptr},
        {"file refused", "file", 1, 3, 1000, TaskResult::Failed, kCannotOpen, 0, 0, nullptr},
        {"decoding refused", "start", 1, 3, 1000, TaskResult::Failed,
         "Unable to start decoding DSS file.", 11025, 0, "64"},
    };
    testing::ScopedAircasterRoot root;
    registerDss(FAKE_DSS_LIBRARY);
    const std::string input = root / "memo.dss";
    test::writeFile(input, Bytes(10, 1));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so the log starts empty and the previous case's switches are
        // gone.
        FakeLibraryEnv env(root / "calls.log");
        env.set("FAKE_FAIL", c.fail);
        env.set("FAKE_DSS_TYPE", std::to_string(c.type));
        env.set("FAKE_DSS_BLOCKS", std::to_string(c.blocks));
        env.set("FAKE_DSS_LENGTH", std::to_string(c.length));
        const std::string wav = root / "out.wav";
        // All cases share one output path. Without this, a WAV from an earlier case would defeat
        // the check that a refused file leaves none.
        std::filesystem::remove(wav);
        RecordedProgress progress;
        EXPECT_EQ(decodeDss(input, wav, progress), c.result);
        EXPECT_EQ(progress.lines[0], "Decoding DSS File");
        EXPECT_EQ(progress.lines[1], input);
        expectWarning(progress, c.message);
        const auto calls = env.calls();
        ASSERT_GE(calls.size(), 1u);
        // The options are 64 at initialisation for every type. Only the start call shows whether
        // the file's type changed them, as type 2 does to 0.
        EXPECT_EQ(calls[0], "init 0 options 64");
        if (std::string(c.fail) != "init") {
            ASSERT_GE(calls.size(), 3u);
            EXPECT_EQ(calls[1], "folder " + root.path() + " 0");
            EXPECT_EQ(calls[2], "file " + input);
        }
        if (c.startOptions) {
            // Exactly init, folder, file and start: reading blocks adds nothing to the log,
            // however many there are.
            ASSERT_EQ(calls.size(), 4u);
            EXPECT_EQ(calls[3], std::string("start 0 options ") + c.startOptions);
        }
        // The offsets are those of a WAV header: 22 channels, 24 sample rate, 34 bits per sample,
        // 4 RIFF size and 42 data size. With the data size at 42 the sound starts at 46, and the
        // RIFF size leaves out its own first 8 bytes, hence 38 more than the data. Type 1 with
        // four blocks has 2016 data bytes and a RIFF size of 2054.
        if (c.rate != 0) {
            const Bytes b = test::readFile(wav);
            ASSERT_GE(b.size(), kPcmWavHeaderBytes);
            EXPECT_EQ(le16(b.data() + 22), 1);
            EXPECT_EQ(le32(b.data() + 24), c.rate);
            EXPECT_EQ(le16(b.data() + 34), 16);
            EXPECT_EQ(b.size() - kPcmWavHeaderBytes, c.dataBytes);
            if (c.result == TaskResult::Done) {
                EXPECT_EQ(le32(b.data() + 42), c.dataBytes);
                EXPECT_EQ(le32(b.data() + 4), c.dataBytes + 38);
                // Each block's bytes carry its number.
                EXPECT_EQ(b[kPcmWavHeaderBytes], 0);
                // Blocks are numbered from 0, so four blocks end with byte 3. With a length of 50
                // the counts 30 + 24 = 54 pass it after the second block, so the last byte is 1
                // although ten blocks were on offer.
                EXPECT_EQ(b.back(),
                          c.name == std::string("stops at the length") ? 1 : c.blocks - 1);
            } else {
                // The header keeps this decoder's own placeholders.
                EXPECT_EQ(le32(b.data() + 4), 38u);
                EXPECT_EQ(le32(b.data() + 42), 0u);
            }
        } else {
            EXPECT_FALSE(std::filesystem::exists(wav));
        }
    }
}

TEST(DssDecoder, CancelMissingEntryPointAndUnloadableLibrary) {
    testing::ScopedAircasterRoot root;
    const std::string input = root / "memo.dss", wav = root / "out.wav";
    test::writeFile(input, Bytes(10, 1));
    FakeLibraryEnv env(root / "calls.log");
    // Far more blocks than the two read before the cancel, so the decoder cannot finish first.
    env.set("FAKE_DSS_BLOCKS", "50");
    registerDss(FAKE_DSS_LIBRARY);
    {
        // Cancelled at the second pump: two blocks are in the finished WAV.
        RecordedProgress progress(2);
        EXPECT_EQ(decodeDss(input, wav, progress), TaskResult::Cancelled);
        const Bytes b = test::readFile(wav);
        EXPECT_EQ(b.size() - kPcmWavHeaderBytes, 480u + 528u);
        EXPECT_EQ(le32(b.data() + 42), 480u + 528u);
        ASSERT_FALSE(progress.progress.empty());
        // Only the first block's count of 30 was reported. The second block is already in the WAV
        // when its pump cancels, but its count of 54 never reaches the window.
        EXPECT_DOUBLE_EQ(progress.progress.back(), 30.0 / 1000);
    }
    // One library loads but lacks an entry point, the other path names no file. Both fail without
    // a warning, unlike a VoiceIt library that cannot be loaded.
    for (const std::string& library :
         {std::string(FAKE_DSS_INCOMPLETE_LIBRARY), root / "none.so"}) {
        SCOPED_TRACE(library);
        registerDss(library);
        RecordedProgress progress;
        EXPECT_EQ(decodeDss(input, wav, progress), TaskResult::Failed);
        EXPECT_TRUE(progress.box.texts.empty());
    }
}

TEST(VoiceItDecoder, ConvertsThroughTheLibraryOrSaysWhereToGetIt) {
    testing::ScopedAircasterRoot root;
    const std::string input = root / "note.sri", wav = root / "out.wav";
    test::writeFile(input, Bytes{1, 2, 3});
    // One environment serves all the blocks of this test, so the log keeps growing. It is compared
    // only in the first block, before later calls can add to it.
    FakeLibraryEnv env(root / "calls.log");
    ASSERT_EQ(registerComponent(kVoiceItLibraryName, FAKE_VOICEIT_LIBRARY),
              RegisterResult::Written);
    {
        RecordedProgress progress;
        EXPECT_EQ(decodeVoiceIt(input, wav, progress), TaskResult::Done);
        EXPECT_EQ(progress.lines[0], "Decoding VoiceIt File");
        EXPECT_EQ(progress.lines[1], input);
        EXPECT_EQ(env.calls(), std::vector<std::string>{"convert " + input + " " + wav});
        EXPECT_EQ(test::readFile(wav), (Bytes{1, 2, 3}));
    }
    {
        env.set("FAKE_FAIL", "convert");
        RecordedProgress progress;
        EXPECT_EQ(decodeVoiceIt(input, wav, progress), TaskResult::Failed);
        EXPECT_TRUE(progress.box.texts.empty());
        // Unset by hand because the environment object lives on; otherwise the blocks below would
        // run with the failure still switched on.
        unsetenv("FAKE_FAIL");
    }
    {
        // A cancel before the conversion.
        RecordedProgress progress(1);
        EXPECT_EQ(decodeVoiceIt(input, wav, progress), TaskResult::Cancelled);
    }
    {
        // A library without the entry point.
        ASSERT_EQ(registerComponent(kVoiceItLibraryName, FAKE_DSS_LIBRARY),
                  RegisterResult::Written);
        RecordedProgress progress;
        EXPECT_EQ(decodeVoiceIt(input, wav, progress), TaskResult::Failed);
        EXPECT_TRUE(progress.box.texts.empty());
    }
    // A library that cannot be loaded at all is the one VoiceIt failure here that warns the user.
    // The message ends with the page address read from the settings, which is why one is written
    // first.
    ASSERT_EQ(registerComponent(kVoiceItLibraryName, root / "missing.so"), RegisterResult::Written);
    ASSERT_TRUE(writeText(setting::kVoiceItAddonPage.section, setting::kVoiceItAddonPage.key,
                          "http://addons.example/voiceit"));
    RecordedProgress progress;
    EXPECT_EQ(decodeVoiceIt(input, wav, progress), TaskResult::Failed);
    ASSERT_EQ(progress.box.texts.size(), 1u);
    EXPECT_EQ(progress.box.titles[0], "Error");
    EXPECT_EQ(progress.box.texts[0],
              "Unable to load the VoiceIt file SrPump.dll.\r\n\r\nPlease download and install the "
              "VoiceIt addon from http://addons.example/voiceit.");
}

TEST(RealAudioDecoder, CallOrderAndResultsWithTheEngine) {
    const std::vector<std::string> opening = {"CreateEngine", "createPlayer", "queryInterface",
                                              "replaceDefaultDevice"};
    const std::vector<std::string> closing = {"closePlayer", "removeDefaultDevice", "CloseEngine"};
    // The first list is taken by value, so the shared opening and closing lists stay unchanged for
    // the next case.
    auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    constexpr const char* kCannotPlay =
        "Unable to open file with Real Player.\r\n\r\nThis might mean you do not have the codec "
        "installed.\r\n\r\nTo resolve this, attempt to load the file using Real Player manually.";
    testing::ScopedAircasterRoot root;
    const std::string input = root / "song.ra", wav = root / "out.wav";
    const std::string url = "openUrl file:" + input;
    SharedLibrary library(FAKE_REAL_AUDIO_LIBRARY);
    ASSERT_TRUE(library.loaded());
    struct Case {
        const char* fail;
        TaskResult result;
        const char* message;
        std::vector<std::string> calls;
    };
    const std::vector<std::string> played = {
        url, "begin", "volume 42", "time 0", "played 5 until 50", "stop"};
    // Each failure undoes only what had been set up. Without a player just the engine is closed,
    // and when the interface query fails no device was replaced, so none is removed. From "open"
    // on, the whole closing sequence runs. A failed "begin" logs no "stop", and it is the only
    // failure with a message.
    const Case cases[] = {
        {"", TaskResult::Done, "", join(join(opening, played), closing)},
        {"create", TaskResult::Failed, "", {"CreateEngine"}},
        {"player", TaskResult::Failed, "", {"CreateEngine", "createPlayer", "CloseEngine"}},
        {"manager",
         TaskResult::Failed,
         "",
         {"CreateEngine", "createPlayer", "queryInterface", "closePlayer", "CloseEngine"}},
        {"open", TaskResult::Failed, "", join(join(opening, {url}), closing)},
        {"begin", TaskResult::Failed, kCannotPlay, join(join(opening, {url, "begin"}), closing)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fail);
        FakeLibraryEnv env(root / "calls.log");
        env.set("FAKE_FAIL", c.fail);
        std::filesystem::remove(wav);
        RecordedProgress progress;
        EXPECT_EQ(decodeRealAudioWith(library, input, wav, progress), c.result);
        EXPECT_EQ(env.calls(), c.calls);
        expectWarning(progress, c.message);
        if (c.result == TaskResult::Done) {
            // Five buffers of 100 frames, each filled with its number, in a finished header.
            const Bytes b = test::readFile(wav);
            // Five buffers of 100 mono frames at 2 bytes each make 1000 bytes.
            ASSERT_EQ(b.size(), kPcmWavHeaderBytes + 1000);
            EXPECT_EQ(le32(b.data() + 24), 8000u);
            EXPECT_EQ(le32(b.data() + 42), 1000u);
            // Offset 998 is the last 16-bit sample. It holds 5 because these buffers are numbered
            // from 1, unlike the DSS blocks.
            EXPECT_EQ(le16(b.data() + kPcmWavHeaderBytes + 999 - 1), 5);
            // 0.1 first, then 1 - 0.9 * 0.999^k after the k-th wait.
            ASSERT_GE(progress.progress.size(), 2u);
            EXPECT_DOUBLE_EQ(progress.progress[0], 0.1);
            // The first wait gives 1 - 0.8991 = 0.1009. The value creeps towards 1 without
            // reaching it.
            EXPECT_DOUBLE_EQ(progress.progress[1], 1 - 0.9 * 0.999);
        }
    }
    // A cancel during playing stops the player and closes everything.
    FakeLibraryEnv env(root / "calls.log");
    // Enough buffers that the cancel at the third pump falls in the middle of playing.
    env.set("FAKE_RA_BUFFERS", "100");
    RecordedProgress progress(3);
    EXPECT_EQ(decodeRealAudioWith(library, input, wav, progress), TaskResult::Cancelled);
    const auto calls = env.calls();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(
        std::vector<std::string>(calls.end() - 4, calls.end()),
        (std::vector<std::string>{"stop", "closePlayer", "removeDefaultDevice", "CloseEngine"}));
    // A cancelled decode still gets its sizes filled in: three buffers of 200 bytes were written
    // before the stop.
    EXPECT_EQ(le32(test::readFile(wav).data() + 42), 3u * 200);
}

// Runs decodeRealAudio in a child process, whose once-loaded library stays its own; the
// result, and the warnings written to `messages`.
int decodeRealAudioInChild(const std::string& input, const std::string& wav,
                           const std::string& messages) {
    // Memory changed in the child is lost to the parent, so the result comes back as a number and
    // the warnings through a file. Opening that file truncates it, so a second run shows only its
    // own messages.
    return testing::runForked([&] {
        RecordedProgress progress;
        const TaskResult r = decodeRealAudio(input, wav, progress);
        std::ofstream out(messages);
        for (const auto& t : progress.box.texts) out << t << "\n";
        out.close();
        return taskResultCode(r);
    });
}

TEST(RealAudioDecoder, RealAudioFilesDecodeThroughOurCoreLibrary) {
    if (!test::haveTool("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
    testing::ScopedAircasterRoot root;
    const std::string input = root / "speech.ra", wav = root / "out.wav";
    ASSERT_EQ(test::run("ffmpeg -v error -y -f lavfi -i sine=f=440:r=8000:d=2 -c:a real_144 '" +
                        input + "'"),
              0);
    // Without the key the library is found beside the program.
    EXPECT_EQ(realAudioLibraryPath(), std::filesystem::path(REAL_AUDIO_CORE_LIBRARY).string());
    ASSERT_EQ(decodeRealAudioInChild(input, wav, root / "messages.txt"),
              taskResultCode(TaskResult::Done));
    StreamRef s = openWav(wav);
    ASSERT_EQ(s->errorCode(), StreamError::Ok);
    EXPECT_EQ(s->sampleRate(), 8000);
    EXPECT_EQ(s->channels(), 1);
    // The same samples as ffmpeg's own decode.
    ASSERT_EQ(
        test::run("ffmpeg -v error -y -i '" + input + "' -f s16le '" + (root / "ref.raw") + "'"),
        0);
    // The lengths must match before the loop, which indexes both lists by the reference's size.
    // The comparison is exact, sample by sample, after conversion back to 16 bits.
    const auto ref = test::readS16(root / "ref.raw");
    const auto got = test::readFrames(*s, s->length());
    ASSERT_EQ(got.size(), ref.size());
    for (size_t i = 0; i < ref.size(); ++i) ASSERT_EQ(toPcm16Sample(got[i]), ref[i]) << i;
    // real_144 is a coarse speech codec: its tone keeps its pitch.
    EXPECT_NEAR(test::peakFrequency(got, 1, 0, 440.0 / 8000, 1000, 15000) * 8000, 440, 3);

    // A folder in the key that does not hold the library: the machine has no player.
    ASSERT_EQ(registerComponent(kRealAudioFolderName, root / "nowhere/"), RegisterResult::Written);
    // The path is built from the key's folder even though nothing exists there; the failure
    // appears only when the next child tries to load it.
    EXPECT_EQ(realAudioLibraryPath(), root / "nowhere/pnen3260.so");
    EXPECT_EQ(decodeRealAudioInChild(input, wav, root / "messages.txt"),
              taskResultCode(TaskResult::Failed));
    std::ifstream in(root / "messages.txt");
    std::stringstream text;
    text << in.rdbuf();
    // The final line break is added by the child's helper after each warning and is not part of
    // the message.
    EXPECT_EQ(text.str(),
              "Unable to load Real Audio Core DLL.\r\n\r\nThis software required that the Real "
              "Audio Player be installed on your computer to load these files. Please download "
              "and install an uptodate version of Real Player.\n");
}

}  // namespace
}  // namespace aircaster
