/*
 * Runs LiveSource against ALSA test devices and judges it by the frames, sample values and tone
 * that come out. Capture tests choose a device, call startCapture with a sink, wait with a limit
 * for enough frames, stop, and then look at the sink. Encoder tests write settings first, since
 * startSource and startAllSources take the device and bit rates from them, and then read the
 * encoders' rings or what was logged. The sink is filled by another thread, so its vectors are
 * read under its lock.
 */
#include "live/live_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/service_notice.h"
#include "live/live_test_support.h"

#include "audio/audio_sink.h"
#include "audio/null_sink.h"
#include "testing/temp_folder.h"
#include "testing/wait_until.h"

namespace aircaster {
namespace {

using testing::Clock;
using testing::msSince;
using testing::ScopedAircasterRoot;

// GoogleTest builds a new fixture for each test, so settings and encoders registered under one
// test's root do not reach the next. A skip in SetUp also keeps the test body from running.
class LiveSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::useTestSoundDevices()) GTEST_SKIP() << "test capture plugin not built";
    }
    ScopedAircasterRoot root;
};

// A sink that records what the capture thread writes, for startCapture without encoders.
class RecordingSink : public AudioSink {
public:
    RecordingSink() : AudioSink(44100, 2) {}
    // Runs on the capture thread while the test polls. Frames are interleaved stereo, so 4410
    // frames append 8820 values. The parameter hides the member of the same name, hence
    // this->samples.
    void write(const int32_t* samples, int32_t frames) override {
        std::lock_guard<std::mutex> guard(lock);
        writes.push_back(frames);
        this->samples.insert(this->samples.end(), samples, samples + frames * 2);
        countFrames(frames);
    }
    std::mutex lock;
    // One entry for each write call, in frames, which lets tests check how the sound was cut into
    // buffers.
    std::vector<int32_t> writes;
    std::vector<int32_t> samples;
};

// Waits until `sink` holds at least `frames` frames, for at most `limitMs`.
bool waitForFrames(RecordingSink& sink, size_t frames, int limitMs) {
    // The lock is taken afresh for each check, so the capture thread can write between two checks.
    return testing::waitUntil(
        [&] {
            std::lock_guard<std::mutex> guard(sink.lock);
            return sink.samples.size() / 2 >= frames;
        },
        limitMs, 10);
}

TEST_F(LiveSourceTest, CapturesTenthSecondBuffersInTheInternalFormat) {
    Joined<LiveSource> source;
    source.setDevice(1);
    auto sink = makeRef<RecordingSink>();
    ASSERT_TRUE(source.startCapture(SinkRef(sink)));
    ASSERT_TRUE(waitForFrames(*sink, 5 * 4410, 5000));
    EXPECT_EQ(source.state(), CaptureState::Capturing);
    source.stopCapture();
    EXPECT_EQ(source.state(), CaptureState::Idle);
    std::lock_guard<std::mutex> guard(sink->lock);
    ASSERT_GE(sink->writes.size(), 4u);
    // The last write is left out because the stop may cut it short. Comparing i + 1 also avoids an
    // underflow on an empty vector.
    for (size_t i = 0; i + 1 < sink->writes.size(); ++i) EXPECT_EQ(sink->writes[i], 4410);
    // Every sample is a 16-bit value times 16.
    std::vector<uint8_t> pcm;
    // Turns the samples back into little-endian 16-bit PCM for pcmFrequency: 19744 / 16 = 1234 =
    // 0x04D2 gives the bytes D2 04. The cast to unsigned before the shift keeps a negative value's
    // sign from spreading: -2 gives FE FF.
    for (int32_t s : sink->samples) {
        ASSERT_EQ(s % 16, 0);
        int16_t v = static_cast<int16_t>(s / 16);
        pcm.push_back(static_cast<uint8_t>(v & 0xFF));
        pcm.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    }
    EXPECT_NEAR(testing::pcmFrequency(pcm, 2, 0, 44100), 440, 10);
    EXPECT_NEAR(testing::pcmFrequency(pcm, 2, 1, 44100), 440, 10);
}

TEST_F(LiveSourceTest, StoppingPassesOnThePartlyFilledLastBuffer) {
    Joined<LiveSource> source;
    source.setDevice(1);
    auto sink = makeRef<RecordingSink>();
    ASSERT_TRUE(source.startCapture(SinkRef(sink)));
    // Three whole buffers, then the stop half way through the fourth.
    ASSERT_TRUE(waitForFrames(*sink, 3 * 4410, 5000));
    // 50 ms is about 2205 frames, so the stop falls far from both edges of a 4410-frame buffer.
    testing::pace(50);
    source.stopCapture();
    std::lock_guard<std::mutex> guard(sink->lock);
    ASSERT_GE(sink->writes.size(), 4u);
    // Above 0 and below 4410 shows that the rest was neither dropped, nor written empty, nor
    // padded to a whole buffer.
    int32_t last = sink->writes.back();
    EXPECT_GT(last, 0);
    EXPECT_LT(last, 4410) << "the drained rest is a partial buffer";
}

TEST_F(LiveSourceTest, OpensTheConfiguredDeviceOrSendsSilence) {
    struct Case {
        int8_t device;
        bool opens;
        double hz;
    } cases[] = {{0, true, 1000}, {1, true, 440}, {2, true, 660},  {4, false, 0},
                 {100, false, 0}, {-1, false, 0}, {-128, false, 0}};
    for (const Case& c : cases) {
        // A new source for each case, so no state of the device before can affect the result.
        Joined<LiveSource> source;
        source.setDevice(c.device);
        auto sink = makeRef<RecordingSink>();
        auto t = Clock::now();
        // False means only that the device did not open; the source still captures, sending
        // silence. The int{} makes the message show a number, as int8_t would print as a
        // character.
        EXPECT_EQ(source.startCapture(SinkRef(sink)), c.opens) << int{c.device};
        // Never longer than the open limit, also for a device that fails.
        EXPECT_LT(msSince(t), 1700);
        if (!c.opens) {
            // Digital silence in tenth-second buffers, at the pace of a sound card: four
            // buffers (the first at once) take at least 0.3 s.
            auto start = Clock::now();
            ASSERT_TRUE(waitForFrames(*sink, 4 * 4410, 5000)) << int{c.device};
            // Three waits of 100 ms follow the first buffer; 10 ms are allowed for timing.
            EXPECT_GE(msSince(start), 290) << int{c.device};
            EXPECT_EQ(source.state(), CaptureState::Capturing);
            source.stopCapture();
            EXPECT_EQ(source.state(), CaptureState::Idle);
            std::lock_guard<std::mutex> guard(sink->lock);
            // Here the last write is checked too: stopping the silence must not leave a partial
            // buffer.
            for (int32_t frames : sink->writes) EXPECT_EQ(frames, 4410);
            for (int32_t v : sink->samples) ASSERT_EQ(v, 0) << int{c.device};
            continue;
        }
        ASSERT_TRUE(waitForFrames(*sink, 3 * 4410, 5000)) << int{c.device};
        source.stopCapture();
        std::lock_guard<std::mutex> guard(sink->lock);
        std::vector<uint8_t> pcm;
        for (int32_t s : sink->samples) {
            int16_t v = static_cast<int16_t>(s / 16);
            pcm.push_back(static_cast<uint8_t>(v & 0xFF));
            pcm.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
        }
        // The 3 percent allow 30 Hz at 1000 Hz and about 13 Hz at 440 Hz. Device 2 is 48 kHz mono,
        // so its 660 Hz comes out right only if rate and channels were converted.
        EXPECT_NEAR(testing::pcmFrequency(pcm, 2, 0, 44100), c.hz, c.hz * 0.03) << int{c.device};
    }
}

TEST_F(LiveSourceTest, ADeviceThatCannotOpenFailsEveryTimeAndEveryFeedIsReleased) {
    // Each start stops the thread that sends silence for the last one; no feed may leak or
    // be freed twice.
    struct CountingSink : AudioSink {
        explicit CountingSink(std::atomic<int>& alive) : AudioSink(44100, 2), alive(alive) {
            ++alive;
        }
        ~CountingSink() override { --alive; }
        void write(const int32_t*, int32_t) override {}
        std::atomic<int>& alive;
    };
    // Declared before the source, so it outlives any sink the source still holds when the test
    // ends.
    std::atomic<int> alive{0};
    Joined<LiveSource> source;
    source.setDevice(9);
    for (int round = 0; round < 50; ++round) {
        auto t = Clock::now();
        // The test keeps no reference of its own, so the count can return to 0 only when the
        // source lets go of each sink. There is no stop between rounds: startCapture itself must
        // replace the silent feed.
        ASSERT_FALSE(source.startCapture(makeRef<CountingSink>(alive))) << round;
        ASSERT_LT(msSince(t), 1000) << round;
        EXPECT_NE(source.state(), CaptureState::Idle);
    }
    source.stopCapture();
    EXPECT_EQ(source.state(), CaptureState::Idle);
    // Checked while the source still exists, so stopCapture must release the last feed, not the
    // destructor.
    EXPECT_EQ(alive.load(), 0);
}

TEST_F(LiveSourceTest, ADevicePulledOutGivesSilenceUntilItIsOpenedAgainOnTheSameFeed) {
    testing::LogRecorder log(root);
    Joined<LiveSource> source;
    source.setDevice(3);
    auto sink = makeRef<RecordingSink>();
    ASSERT_TRUE(source.startCapture(SinkRef(sink)));
    // The device's 0.2 s, its failure, silence for the pause of 1 s, then its sound again.
    const int32_t sound = fromPcm16(testing::kUnpluggedValue);
    // Looks for the first zero and then for the device's value after it, so the sound before the
    // failure does not count as a reopening.
    auto soundAgain = [&] {
        std::lock_guard<std::mutex> guard(sink->lock);
        const auto& v = sink->samples;
        auto silence = std::find(v.begin(), v.end(), 0);
        return silence != v.end() && std::find(silence, v.end(), sound) != v.end();
    };
    const bool again = testing::waitUntil(soundAgain, 10000, 20);
    // Stops before the assertion, which would leave the test at once, and so that the sink no
    // longer grows while it is examined.
    source.stopCapture();
    ASSERT_TRUE(again);
    {
        std::lock_guard<std::mutex> guard(sink->lock);
        const auto& v = sink->samples;
        // 8820 stereo frames are 17640 samples, or 0.2 s, which must arrive whole before the first
        // silence.
        const size_t firstRun = static_cast<size_t>(testing::kUnpluggedFrames) * 2;
        ASSERT_GT(v.size(), firstRun);
        for (size_t i = 0; i < firstRun; ++i) ASSERT_EQ(v[i], sound) << i;
        // Only the device's sound and silence, and at least most of the pause as silence.
        for (int32_t x : v) ASSERT_TRUE(x == sound || x == 0) << x;
        // 2 * 44100 * 8 / 10 = 70560 zero samples, which is 0.8 s of stereo.
        EXPECT_GE(std::count(v.begin(), v.end(), 0), 2 * 44100 * 8 / 10);
    }
    const std::pair<std::string, bool> line{
        "Live source 0 has no sound from its input device, opening it again in 1 s", true};
    auto entries = log.entries();
    EXPECT_NE(std::find(entries.begin(), entries.end(), line), entries.end());
}

TEST_F(LiveSourceTest, AnUnusableFeedIsRefused) {
    Joined<LiveSource> source;
    source.setDevice(1);
    EXPECT_FALSE(source.startCapture(makeRef<NullSink>()));
    EXPECT_FALSE(source.startCapture(SinkRef()));
    // Unlike a device that fails to open, a refused feed starts no silence.
    EXPECT_EQ(source.state(), CaptureState::Idle);
}

TEST_F(LiveSourceTest, StartSourceFeedsLowThenHighEncoderFromTheConfiguredDevice) {
    // Stand-in encoders that hand the PCM straight back, so the rings hold what was captured.
    testing::registerScriptEncoder(root, "echo-encoder", "exec cat");
    writeInt("Settings", "DialUpKBPS", 16);
    writeInt("Settings", "BroadBandKBPS", 64);
    writeInt("Live", "Device2", 257);  // only the low 8 bits count: device 1
    Joined<LiveSource> source;
    // The index counts from 0 and the setting's name from 1, so source 1 reads Device2. 257 is
    // 0x101, whose low byte is 1.
    source.startSource(1);
    EXPECT_EQ(source.device(), 1);
    EXPECT_EQ(source.lowEncoder().bitrate(), 16);
    EXPECT_EQ(source.highEncoder().bitrate(), 64);
    ChunkRing::Reader low(source.lowEncoder().ring());
    ChunkRing::Reader high(source.highEncoder().ring());
    // 4 * 8820 bytes are 8820 frames of 4 bytes, or 0.2 s. The high ring is read only after the
    // low one, so it must still hold its first chunks by then.
    std::vector<uint8_t> lowPcm =
        testing::readRing(source.lowEncoder().ring(), low, 3000, 4 * 8820);
    std::vector<uint8_t> highPcm =
        testing::readRing(source.highEncoder().ring(), high, 3000, 4 * 8820);
    // Capture stops first, so its thread no longer feeds the encoders while they are stopped.
    source.stopCapture();
    source.highEncoder().stopEncoder();
    source.lowEncoder().stopEncoder();
    ASSERT_GE(lowPcm.size(), 4u * 8820);
    ASSERT_GE(highPcm.size(), 4u * 8820);
    EXPECT_NEAR(testing::pcmFrequency(lowPcm, 2, 0, 44100), 440, 10);
    // readRing adds whole chunks and may go past the limit, so both are cut to one length before
    // they are compared.
    lowPcm.resize(4 * 8820);
    highPcm.resize(4 * 8820);
    EXPECT_EQ(lowPcm, highPcm);
}

TEST_F(LiveSourceTest, AStalledEncoderDoesNotHoldUpTheStop) {
    // An encoder that never reads its input: the capture thread soon waits on a full pipe.
    testing::registerScriptEncoder(root, "stalled-encoder", "exec sleep 2");
    writeInt("Live", "Device1", 1);
    Joined<LiveSource> source;
    source.startSource(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));  // 64 KB fill in 0.4 s
    auto t = Clock::now();
    source.stopCapture();
    // About 0.8 s have passed and the script sleeps for 2 s, so a stop that waited for the script
    // to end would take about 1.2 s and fail here.
    EXPECT_LT(msSince(t), 1000);
    EXPECT_EQ(source.state(), CaptureState::Idle);
    EXPECT_FALSE(source.running());
    source.highEncoder().stopEncoder();
    source.lowEncoder().stopEncoder();
}

TEST_F(LiveSourceTest, AStalledEncoderDoesNotSilenceTheOtherOne) {
    // The low encoder (16 kbit/s) never reads its input; the high one hands the PCM back.
    testing::registerScriptEncoder(root, "one-stalled",
                                   "case \"$*\" in *\"-b 16 \"*) exec sleep 8;; esac\nexec cat");
    writeInt("Settings", "DialUpKBPS", 16);
    writeInt("Settings", "BroadBandKBPS", 64);
    writeInt("Live", "Device1", 1);
    Joined<LiveSource> source;
    source.startSource(0);
    ChunkRing::Reader high(source.highEncoder().ring());
    // 4 s of capture: the stalled pipe fills in 0.4 s and then costs the capture thread one
    // wait of the stall limit, after which it catches up from the device's buffers; the high
    // encoder must get most of the sound.
    std::vector<uint8_t> pcm = testing::readRing(source.highEncoder().ring(), high, 4000);
    const pid_t stalled = source.lowEncoder().programProcess();
    // The script would sleep for up to 8 s, so it is ended before the stops below. The check
    // matters because kill with 0 or -1 signals many processes instead of one.
    if (stalled > 0) kill(stalled, SIGKILL);
    source.stopCapture();
    source.highEncoder().stopEncoder();
    source.lowEncoder().stopEncoder();
    // 4 s of 16-bit stereo are 705600 bytes; the limit of 352800 is half of that.
    EXPECT_GT(pcm.size(), static_cast<size_t>(4 * 44100 * 2)) << "bytes: " << pcm.size();
    EXPECT_NEAR(testing::pcmFrequency(pcm, 2, 0, 44100), 440, 440 * 0.03);
}

TEST_F(LiveSourceTest, StartAllSourcesStartsTheConfiguredCount) {
    struct Case {
        const char* sources;
        // Counts above 8 and negative ones start all eight; a missing setting starts one.
        int started;
    } cases[] = {{"3", 3}, {"0", 0}, {"12", 8}, {"-1", 8}, {"", 1}, {"8", 8}};
    for (const Case& c : cases) {
        if (*c.sources) {
            writeText("Live", "Sources", c.sources);
        } else {
            // The cases share one root, so the value of the case before would otherwise still be
            // there.
            deleteValue(SettingsRoot::Machine, settingsKeyPath("Live"), "Sources");
        }
        LiveSourceSet sources;
        for (auto& s : sources) s = makeWorker<LiveSource>();
        startAllSources(sources);
        int running = 0;
        for (int i = 0; i < kLiveSourceCount; ++i) {
            bool on = sources[i]->state() != CaptureState::Idle;
            running += on;
            // Checks which sources run, not just how many: with 3, indexes 0 to 2 are on and the
            // rest idle.
            EXPECT_EQ(on, i < c.started) << "Sources=" << c.sources << " source " << i + 1;
        }
        EXPECT_EQ(running, c.started);
        stopAllSources(sources);
        for (auto& s : sources) EXPECT_EQ(s->state(), CaptureState::Idle);
    }
}

TEST_F(LiveSourceTest, RestartingASourceStartsCaptureAfresh) {
    Joined<LiveSource> source;
    source.setDevice(1);
    for (int round = 0; round < 3; ++round) {
        // A new sink for each round, so sound from an earlier round cannot satisfy the wait.
        auto sink = makeRef<RecordingSink>();
        ASSERT_TRUE(source.startCapture(SinkRef(sink))) << round;
        EXPECT_TRUE(waitForFrames(*sink, 2 * 4410, 5000)) << round;
        source.stopCapture();
        std::lock_guard<std::mutex> guard(sink->lock);
        EXPECT_GE(sink->writes.size(), 2u) << round;
    }
}

// The service's notices among what was written to standard error (ALSA writes there too).
std::vector<std::string> noticesIn(const std::string& stderrText) {
    std::vector<std::string> notices;
    std::istringstream lines(stderrText);
    for (std::string line; std::getline(lines, line);) {
        // rfind from position 0 matches only at the start of the line; 11 is the length of the
        // prefix.
        if (line.rfind("aircaster: ", 0) == 0) notices.push_back(line.substr(11));
    }
    return notices;
}

TEST_F(LiveSourceTest, TheServiceTellsOfADeviceThatCannotOpenAndOfAMissingEncoder) {
    const std::string kSilentDevice =
        "live source 2 is silent: sound input device 9 cannot be opened (setting Live Device2); "
        "it sends silence and tries the device again";
    struct Case {
        const char* encoder;  // "" none registered, else a script body or "missing"
        bool noticesOn;
        std::vector<std::string> notices;
    } cases[] = {
        {"",
         true,
         {kSilentDevice, "live sources are silent: the encoder component mp3el is not installed"}},
        {"missing",
         true,
         {kSilentDevice, "live sources are silent: the encoder program " + (root / "missing") +
                             " cannot be started"}},
        {"exec cat", true, {kSilentDevice}},
        {"", false, {}},  // a desktop process or a test prints nothing
    };
    testing::LogRecorder log(root);
    writeInt("Live", "Sources", 2);
    writeInt("Live", "Device1", 1);
    writeInt("Live", "Device2", 9);
    // The order matters: registrations last from case to case, so the case without an encoder
    // comes first, and the final one still has the script of the case before.
    for (const Case& c : cases) {
        std::string encoder = c.encoder;
        if (encoder == "missing") {
            testing::registerEncoder(root / "missing");
        } else if (!encoder.empty()) {
            testing::registerScriptEncoder(root, "encoder", encoder);
        }
        // Set before the start, when the notices arise, and switched off again afterwards so that
        // later tests print none.
        setServiceNotices(c.noticesOn);
        ::testing::internal::CaptureStderr();
        LiveSourceSet sources;
        for (auto& s : sources) s = makeWorker<LiveSource>();
        startAllSources(sources);
        stopAllSources(sources);
        std::string text = ::testing::internal::GetCapturedStderr();
        setServiceNotices(false);
        // The whole list is compared, so order and number count: two sources lack an encoder, yet
        // that notice comes once.
        EXPECT_EQ(noticesIn(text), c.notices) << c.encoder;
    }
    // The activity log has it as an error line each time, also where no notice is printed.
    const std::pair<std::string, bool> line{
        "Live source 2 is silent: sound input device 9 cannot "
        "be opened (setting Live Device2); it sends silence "
        "and tries the device again",
        true};
    auto entries = log.entries();
    // One entry for each of the four cases, including the one with notices off.
    EXPECT_EQ(std::count(entries.begin(), entries.end(), line), 4);
}

TEST(LiveSourceNames, DeviceNamesForTheSettingsPages) {
    // This test has no fixture, so it must set up the devices and skip for itself.
    if (!testing::useTestSoundDevices()) GTEST_SKIP() << "test capture plugin not built";
    struct Case {
        int device;
        const char* name;
    } cases[] = {{0, "[Default Sound In]"},
                 {-5, "[Default Sound In]"},
                 {1, "Test Tone 440"},
                 {2, "Mono 48k"},
                 {3, "Unplugged"},
                 {4, ""},
                 {127, ""}};
    // Zero and negative numbers give the default's name, and a number past the last device an
    // empty one.
    for (const Case& c : cases) EXPECT_EQ(deviceName(c.device), c.name) << c.device;
}

}  // namespace
}  // namespace aircaster
