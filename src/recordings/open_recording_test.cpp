/*
 * Checks how recordings are matched to decoders, how decoder programs are started and stopped, and
 * which message the user gets when something goes wrong. Shell scripts registered as components
 * stand in for the real decoders: they note their arguments, then copy a prepared WAV, write junk,
 * stall or die as the test needs. The recording window is replaced by one that keeps its lines and
 * messages, so tests can compare exact texts and ask for a cancel. Most tests go through
 * openRecording; those about time and output limits call runDecoderProgram directly to pass
 * shorter limits.
 */
#include <gtest/gtest.h>

#include "audio/error_stream.h"
#include "audio/formats/wav_writer.h"
#include "core/components.h"
#include "core/folders.h"
#include "core/setting_names.h"
#include "core/settings.h"
#include "net/install_on_demand.h"
#include "net/trust_settings.h"
#include "platform/file_system.h"
#include "recordings/decoder_program.h"
#include "recordings/open_recording.h"
#include "recordings/recording_formats.h"
#include "recordings/recordings_test_support.h"
#include "testing/files.h"
#include "testing/wait_until.h"

namespace aircaster {
namespace {

using test::RecordedProgress;
using testing::readFile;
using testing::writeFile;

// Extensions without an entry of their own, and the empty one, fall to the media framework, as the
// last rows show. AMR has an empty title although it runs a program.
TEST(RecordingFormats, TheExtensionTable) {
    struct Case {
        const char* ext;
        RecordingDecoder decoder;
        const char* component;
        const char* title;
    } cases[] = {
        {".wav", RecordingDecoder::Builtin, "", ""},
        {".snd", RecordingDecoder::Builtin, "", ""},
        {".dct", RecordingDecoder::Dictation, "", "Loading DCT File"},
        {".m4a", RecordingDecoder::Program, "aacdec", "Decoding AAC file"},
        {".ogg", RecordingDecoder::Program, "oggdec", "Decoding Ogg file"},
        {".flac", RecordingDecoder::Program, "flacdec", "Decoding FLAC file"},
        {".amr", RecordingDecoder::AmrProgram, "amrdec", ""},
        {".wma", RecordingDecoder::MediaFramework, "", "Decoding with DirectX"},
        {".dss", RecordingDecoder::Dss, "dss32", "Decoding DSS File"},
        {".rmj", RecordingDecoder::RealAudio, "", "Decoding Real Audio"},
        {".sri", RecordingDecoder::VoiceIt, "", "Decoding VoiceIt File"},
        {".rcd", RecordingDecoder::Program, "actdec", "Decoding Record file"},
        {".shn", RecordingDecoder::Program, "shndec", "Decoding Shn file"},
        {".mp2", RecordingDecoder::MediaFramework, "", "Decoding with DirectX"},
        {".gz", RecordingDecoder::MediaFramework, "", "Decoding with DirectX"},
        {"", RecordingDecoder::MediaFramework, "", "Decoding with DirectX"},
    };
    for (const auto& c : cases) {
        const RecordingFormat f = recordingFormat(c.ext);
        // The extension is added to each check so that a failure names its row.
        EXPECT_EQ(f.decoder, c.decoder) << c.ext;
        EXPECT_EQ(f.component, c.component) << c.ext;
        EXPECT_EQ(f.title, c.title) << c.ext;
    }
}

// The lines are compared character by character, including the two spaces after -d for aacdec. The
// input name contains a space to prove that paths are quoted. A component without a known argument
// order gives an empty line.
TEST(DecoderCommandLine, EachComponentsArgumentOrder) {
    const struct {
        const char* component;
        const char* line;
    } cases[] = {
        {"aacdec", "\"/p\" -d  -o \"/t/Temp1.wav\" \"/in/a b.m4a\""},
        {"oggdec", "\"/p\" -o \"/t/Temp1.wav\" \"/in/a b.m4a\""},
        {"flacdec", "\"/p\" -d -f -o \"/t/Temp1.wav\" \"/in/a b.m4a\""},
        {"actdec", "\"/p\" \"/in/a b.m4a\" \"/t/Temp1.wav\""},
        {"shndec", "\"/p\" -x \"/in/a b.m4a\" \"/t/Temp1.wav\""},
        {"amrdec", "\"/p\" \"/in/a b.m4a\" \"/t/Temp1.wav\""},
        {"mp3el", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decoderCommandLine(c.component, "/p", "/in/a b.m4a", "/t/Temp1.wav"), c.line);
    }
}

// Gives each test a fresh root, a good WAV for the scripts to copy, a recording window and a
// stream that starts out failing. gtest builds a new fixture for every test, so components
// registered in one do not reach the next.
class Dispatcher : public ::testing::Test {
protected:
    void SetUp() override {
        // A one-second 8000 Hz mono WAV that stand-in decoders copy to their output.
        wav_ = root_ / "decoded.wav";
        WavWriter w = WavWriter::createPcm(wav_, 1, 8000, 16);
        std::vector<int16_t> samples(8000, 1000);
        // A fatal failure in SetUp keeps the test body from running, so no test works with a
        // half-written WAV.
        ASSERT_TRUE(w.append(std::span<const int16_t>(samples)));
        ASSERT_TRUE(w.finish());
    }

    // Registers a shell script as `component`; it records its arguments, one a line.
    std::string registerProgram(const std::string& component, const std::string& body) {
        // The script's path depends only on the component, so registering it again replaces the
        // behaviour; the loops over cases rely on this.
        const std::string path = root_ / (component + ".sh");
        // The arguments are noted before the body runs, so they are kept even if the body fails or
        // kills itself. Each run overwrites the file, which therefore describes the last run only.
        // The loop does not shift the arguments, so the body can still use $1, $2 and so on.
        const std::string script = "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" +
                                   argsFile() + "'\n" + body + "\n";
        writeFile(path, {script.begin(), script.end()});
        // The script must be executable, as it is started as a program in its own right.
        testing::setMode(path, 0755);
        registerComponent(component, path);
        return path;
    }
    std::string argsFile() const { return root_ / "args"; }
    // Splits at newlines, one entry for each argument; text after the last newline would be
    // dropped. An argument that itself contained a newline would come back as several.
    std::vector<std::string> args() const {
        std::vector<uint8_t> bytes = readFile(argsFile());
        std::vector<std::string> lines;
        std::string line;
        for (uint8_t b : bytes) {
            if (b == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += static_cast<char>(b);
            }
        }
        return lines;
    }
    // Four bytes are enough, because the scripts never decode their input. The size does matter
    // for the output limit, which grows with it.
    std::string input(const std::string& name) {
        const std::string path = root_ / name;
        writeFile(path, {1, 2, 3, 4});
        return path;
    }

    // Declared first, so it is built before the other members and destroyed after them, when the
    // stream no longer holds a file in it open.
    testing::ScopedAircasterRoot root_;
    std::string wav_;
    RecordedProgress window_;
    // Starts as a failing stream, so a later ok() proves that openRecording replaced it.
    StreamRef stream_ = makeErrorStream(StreamError::Empty);
};

TEST_F(Dispatcher, ADecoderProgramWritesTheTemporaryWavThatIsThenRead) {
    // The arguments are -o, output, input for this component, which makes the output $2.
    registerProgram("oggdec", "cp '" + wav_ + "' \"$2\"");
    const std::string in = input("song.ogg");
    ASSERT_EQ(openRecording(in, stream_, window_), TaskResult::Done);
    ASSERT_TRUE(stream_->ok());
    EXPECT_EQ(stream_->sampleRate(), 8000);
    // One second at 8000 Hz: the sound is the script's copy of the prepared WAV.
    EXPECT_EQ(stream_->length(), 8000);
    const auto a = args();
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[0], "-o");
    // Only the name after the last slash is compared, so the temporary folder's location does not
    // matter.
    EXPECT_EQ(a[1].substr(a[1].rfind('/')), "/Temp1.wav");
    EXPECT_EQ(a[2], in);
    EXPECT_EQ(window_.lines[0], "Decoding Ogg file");
    EXPECT_EQ(window_.lines[1], "song.ogg");
    EXPECT_TRUE(window_.box.shown().empty());
}

TEST_F(Dispatcher, AProgramThatFailsOrWritesNothingReadableSaysWhy) {
    // A Temp1.wav of an earlier run must not be taken for this file's output.
    writeFile(joinPath(temporaryFolder(), "Temp1.wav"), readFile(wav_));
    const std::string in = input("take.shn");
    // Has to match the path that registerProgram builds, since the messages quote it.
    const std::string program = root_ / "shndec.sh";
    const std::string unreadable = "Error: Cannot open the file \"" + in +
                                   "\": its decoder ended without writing sound that can be read.";
    // In the third case, 100000 bytes of five-byte lines are exactly 20000 whole lines, so "first"
    // begins a line of its own. The carriage return and the erase sequence then wipe it, the tab
    // becomes a space, and only the last four lines are quoted. The fourth case leaves a readable
    // WAV behind, which shows that the way the program ended outweighs what it wrote. For this
    // component the output is $3, after -x and the input.
    struct Case {
        std::string body;
        TaskResult result;
        std::string message;
    } cases[] = {
        // Ended well without sound: the stream carries the error, and the user is told.
        {"exit 0", TaskResult::Done, unreadable},
        {"printf junk > \"$3\"", TaskResult::Done, unreadable},
        // Said it failed: its status and its last lines, however much it wrote before.
        {"yes line | head -c 100000 >&2; printf 'first\\r\\33[Kbad input: no\\tsound\\n' >&2; "
         "exit 3",
         TaskResult::Failed,
         "Error: Cannot open the file \"" + in + "\": its decoder program \"" + program +
             "\" exited with status 3.\nline\nline\nline\nbad input: no sound"},
        // Killed by a signal, after writing a good WAV: a failure all the same.
        {"cp '" + wav_ + "' \"$3\"; kill -9 $$", TaskResult::Failed,
         "Error: Cannot open the file \"" + in + "\": its decoder program \"" + program +
             "\" was killed by signal 9 (Killed)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        registerProgram("shndec", c.body);
        // A new window for each case, since the check below expects exactly one message.
        RecordedProgress window;
        StreamRef s = makeErrorStream(StreamError::Empty);
        EXPECT_EQ(openRecording(in, s, window), c.result);
        // Holds for all cases, for two reasons: after Done the WAV reader's stream carries the
        // error, and after Failed the stream is still the failing one set above.
        EXPECT_FALSE(s->ok());
        EXPECT_EQ(window.box.shown(), std::vector<std::string>{c.message});
    }
}

// The limit is 300 ms while the program sleeps for five seconds. Returning within three seconds
// proves that it was stopped and not waited for, with room for a slow machine.
TEST_F(Dispatcher, AProgramPastItsLimitFails) {
    registerProgram("actdec", "sleep 5");
    const auto start = testing::Clock::now();
    EXPECT_EQ(runDecoderProgram("actdec", "Decoding Record file", input("a.act"), root_ / "out.wav",
                                window_, 300),
              TaskResult::Failed);
    EXPECT_LT(testing::msSince(start), 3000);
}

TEST_F(Dispatcher, AProgramWhoseOutputGrowsTooLargeOrStallsIsStoppedWithAMessage) {
    // 20 times the input's 4 bytes plus 100 MB; never above 4 GiB.
    EXPECT_EQ(decoderOutputLimit(4), 100'000'080);
    EXPECT_EQ(decoderOutputLimit(0), 100'000'000);
    // Twenty times 2^30 is about 21.5 billion bytes, far above the cap, so the result is 4 × 2^30
    // = 4294967296.
    EXPECT_EQ(decoderOutputLimit(int64_t{1} << 30), int64_t{4} << 30);
    // The first script writes without end until the limit stops it; the second writes two bytes
    // and goes quiet. The long sleeps make sure that neither ends by itself within the time
    // checked below.
    struct Case {
        const char* body;
        std::string message;
    } cases[] = {
        {"cat /dev/zero > \"$3\"; sleep 100",
         "its decoder program wrote more than 100 MB for it and was stopped."},
        {"echo x > \"$3\"; sleep 100",
         "its decoder program wrote nothing for 2 seconds and was stopped."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        registerProgram("shndec", c.body);
        const std::string in = input("take.shn");
        const std::string out = root_ / "out.wav";
        // Each case starts from an empty output, not from the 100 MB that the first one leaves.
        writeFile(out, {});
        RecordedProgress window;
        const auto start = testing::Clock::now();
        // The last argument is the time allowed without new output; 2000 ms is what the message
        // calls 2 seconds. The overall limit keeps its usual value, so it is not what ends the
        // run.
        EXPECT_EQ(runDecoderProgram("shndec", "Decoding Shn file", in, out, window,
                                    kDecoderProgramLimitMs, true, 2000),
                  TaskResult::Failed);
        EXPECT_LT(testing::msSince(start), 30000);
        ASSERT_EQ(window.box.shown().size(), 1u);
        // The program's own last words may follow (the shell's note of the size limit).
        EXPECT_TRUE(window.box.shown()[0].starts_with("Error: Cannot open the file \"" + in +
                                                      "\": " + c.message))
            << window.box.shown()[0];
        // The limit for a four-byte input also bounds what reaches the disk, not just when the
        // program is stopped.
        EXPECT_LE(readFile(out).size(), 100'000'080u);
    }
}

TEST_F(Dispatcher, ACancelledProgramRunReturnsOne) {
    // The sleep keeps the program running long enough for the cancel to find it at work.
    registerProgram("flacdec", "sleep 5");
    window_ = RecordedProgress(2);
    StreamRef s = makeErrorStream(StreamError::Empty);
    EXPECT_EQ(openRecording(input("a.flac"), s, window_), TaskResult::Cancelled);
}

// Nothing is registered here, so both ways of starting a program, the general one and AMR's own,
// must end in the same single message.
TEST_F(Dispatcher, AMissingComponentShowsTheInstallMessage) {
    for (const char* name : {"a.m4a", "a.amr"}) {
        RecordedProgress window;
        StreamRef s = makeErrorStream(StreamError::Empty);
        EXPECT_EQ(openRecording(input(name), s, window), TaskResult::Failed) << name;
        ASSERT_EQ(window.box.shown().size(), 1u) << name;
        const std::string component = std::string(name) == "a.m4a" ? "aacdec" : "amrdec";
        EXPECT_EQ(window.box.shown()[0], "Error: " + cannotInstallMessage(component));
        // Compared with the full text as well, so that a change of wording in cannotInstallMessage
        // does not go unnoticed.
        EXPECT_EQ(window.box.shown()[0],
                  "Error: Aircaster cannot install the required install-on-demand component \"" +
                      component + "\". Please download it from " +
                      std::string(kDefaultComponentPage) + " and install it manually.");
    }
    // The empty raw file is created before the component is looked for, so it has to be removed
    // even though no program ran.
    EXPECT_FALSE(pathFacts(joinPath(temporaryFolder(), "a.raw")).has_value());
}

TEST_F(Dispatcher, AmrIsReadAsRawEightKilohertzMono) {
    // The stand-in writes 16000 bytes: one second of 16-bit mono at 8000 Hz.
    registerProgram("amrdec", "head -c 16000 /dev/zero > \"$2\"");
    // The user's raw settings are left as they were.
    writeInt("RawAudio", "SampleRate", 22050);
    const std::string in = input("call.amr");
    ASSERT_EQ(openRecording(in, stream_, window_), TaskResult::Done);
    ASSERT_TRUE(stream_->ok());
    EXPECT_EQ(stream_->sampleRate(), 8000);
    EXPECT_EQ(stream_->channels(), 1);
    // 16000 bytes at two bytes a sample are 8000 frames.
    EXPECT_EQ(stream_->length(), 8000);
    // The second argument is the output: the input's title with .raw, in the temporary folder.
    EXPECT_EQ(args()[1], joinPath(temporaryFolder(), "call.raw"));
    // The differing rate stored above must neither affect the stream nor be overwritten by the
    // fixed AMR format.
    EXPECT_EQ(readInt("RawAudio", "SampleRate", 0), 22050);
    // A failed run deletes the raw file.
    registerProgram("amrdec", "printf x > \"$2\"; sleep 5");
    const std::string raw = joinPath(temporaryFolder(), "other.raw");
    // True as soon as the raw file exists, and openAmr creates it before starting the program. The
    // cancel therefore comes while there is a file to delete.
    window_.cancelWhen = [&] { return pathFacts(raw).has_value(); };
    StreamRef s = makeErrorStream(StreamError::Empty);
    // other.amr is never created; the script does not read its input.
    EXPECT_EQ(openRecording(root_ / "other.amr", s, window_), TaskResult::Cancelled);
    EXPECT_FALSE(pathFacts(raw).has_value());
}

TEST_F(Dispatcher, BuiltinFormatsAndTheirMessages) {
    // The capital letters check that the extension is matched regardless of case.
    writeFile(root_ / "LOUD.WAV", readFile(wav_));
    ASSERT_EQ(openRecording(root_ / "LOUD.WAV", stream_, window_), TaskResult::Done);
    EXPECT_TRUE(stream_->ok());
    const std::string corrupt = root_ / "bad.wav";
    // A RIFF/WAVE header with no chunks after it: recognisable as a WAV, but without format or
    // data.
    writeFile(corrupt, {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'});
    EXPECT_EQ(openRecording(corrupt, stream_, window_), TaskResult::Failed);
    const std::string missing = root_ / "gone.au";
    EXPECT_EQ(openRecording(missing, stream_, window_), TaskResult::Failed);
    // Exactly two messages for three recordings, so the one that opened well showed none.
    ASSERT_EQ(window_.box.shown().size(), 2u);
    EXPECT_EQ(window_.box.shown()[0],
              "Error: Cannot open the file \"" + corrupt + "\" because it is corrupt.");
    EXPECT_EQ(window_.box.shown()[1], "Error: Cannot open the file \"" + missing +
                                          "\". Check it exists and you have read access.");
}

TEST_F(Dispatcher, MediaFrameworkMessages) {
    // This file does not exist, yet it gets the WMA text, because that extension is checked before
    // existence.
    const std::string wma = root_ / "a.wma";
    EXPECT_EQ(mediaFrameworkMessage(wma),
              "Cannot open file \"" + wma +
                  "\". It is possible that the file does not exist, it is corrupt or the file is "
                  "protected with Digital Rights Management (DRM) which limits the recording to "
                  "limited players.");
    const std::string gone = root_ / "gone.gz";
    EXPECT_EQ(mediaFrameworkMessage(gone),
              "Cannot open the file \"" + gone + "\". Check it exists and you have read access.");
    // Created on disk, as a missing file would get the message about existence instead.
    const std::string msv = input("memo.msv");
    EXPECT_EQ(mediaFrameworkMessage(msv),
              "Cannot open the file \"" + msv +
                  "\" because the codec is not installed. Please download the Sony codec "
                  "following the links from " +
                  std::string(setting::kCodecDownloadPage.fallback) + ".");
    const std::string gz = input("a.gz");
    // Shows that the address in the message comes from the setting; the Sony text above used the
    // fallback because nothing had been stored.
    writeText(setting::kSupportedFormatsPage, "http://formats.test/");
    EXPECT_EQ(mediaFrameworkMessage(gz),
              "Cannot open the file \"" + gz +
                  "\". This means that either the file format is not supported by this program "
                  "or that a required codec or plugin is not installed. Please see "
                  "http://formats.test/ for more information.");
}

// Success is told by the result, not by the path: a component registered with an empty path counts
// as installed and leaves the request's path empty. A later registration replaces the earlier one.
TEST(EnsureComponent, FindsRegisteredComponentsAndOtherwiseSaysWhereToGetThem) {
    testing::ScopedAircasterRoot root;
    RecordedProgress window;
    ComponentRequest request{"oggdec", {}};
    // Registered with an empty path: still installed.
    registerComponent("oggdec", "");
    EXPECT_EQ(ensureComponent(request, window), TaskResult::Done);
    EXPECT_EQ(request.path, "");
    registerComponent("oggdec", "/usr/bin/oggdec");
    EXPECT_EQ(ensureComponent(request, window), TaskResult::Done);
    EXPECT_EQ(request.path, "/usr/bin/oggdec");
    EXPECT_TRUE(window.box.shown().empty());

    ComponentRequest missing{"shndec", {}};
    EXPECT_EQ(ensureComponent(missing, window), TaskResult::Failed);
    ASSERT_EQ(window.box.shown().size(), 1u);
    EXPECT_EQ(window.box.shown()[0],
              "Error: Aircaster cannot install the required install-on-demand component "
              "\"shndec\". Please download it from " +
                  std::string(kDefaultComponentPage) + " and install it manually.");
    // The window names the download and the component even though the attempt ends in a failure.
    EXPECT_EQ(window.lines[0], "Download install-on-demand");
    EXPECT_EQ(window.lines[1], "shndec");
}

}  // namespace
}  // namespace aircaster
