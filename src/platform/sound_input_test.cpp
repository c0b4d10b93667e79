/*
 * Runs SoundInput against an ALSA configuration written for the suite, in which a test plugin
 * stands in for real capture hardware. The suite setup writes a ramp file and the configuration
 * and points ALSA at them through the environment, so this has to come before the first ALSA call.
 * The tests then cover listing, opening, paced reading, stopping, overruns and file-backed
 * devices. The reading tests share one pattern: ask available(), read while a whole period is
 * there, and otherwise wait for the next one.
 */
#include "platform/sound_input.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/temp_folder.h"
#include "testing/threads.h"
#include "testing/wait_until.h"

namespace aircaster {
namespace {

using testing::Clock;
using testing::msSince;

std::string pluginPath() {
    return std::string(AIRCASTER_BIN_DIR) + "/../lib/alsa/libasound_module_pcm_aircastertest.so";
}

// The test's own ALSA world: the default input, three inputs (one only at 48 kHz mono), a
// playback-only device and "null", so the device list is exactly what the test expects.
class SoundInputTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Without the plugin configPath_ stays empty, which SetUp() takes as the sign to skip the
        // test.
        if (access(pluginPath().c_str(), R_OK) != 0) return;
        // ALSA may read the configuration again at any opening, so it stays until the
        // process ends, and goes with it.
        static const testing::TempFolder folder;
        // This has to be set before writeRamp() and the configuration text, since rampPath()
        // builds on it.
        folder_ = folder.path();
        writeRamp();
        configPath_ = folder / "asound.conf";
        std::ofstream conf(configPath_);
        // ALSA reads this file in place of the system's, so even plug and null need a definition
        // here. The name after "plug:" arrives as SLAVE. Entries without a hint (hidden, ramploop,
        // rampOnce) can be opened but are not listed; tone48k has a hint without a direction,
        // which still counts as an input.
        conf << "pcm_type.aircastertest { lib \"" << pluginPath() << "\" }\n"
             << "pcm.plug { @args [ SLAVE ] @args.SLAVE { type string }"
                " type plug slave.pcm $SLAVE }\n"
             << "pcm.null { type null hint { show on description \"Discard all samples\" } }\n"
             << "pcm.!default { type aircastertest frequency 1000 }\n"
             << "pcm.tone440 { type aircastertest frequency 440 hint { show on description "
                "\"Test Tone 440\nAircaster test|IOIDInput\" } }\n"
             << "pcm.speaker { type null hint { show on description "
                "\"Speaker\nplayback only|IOIDOutput\" } }\n"
             << "pcm.tone48k { type aircastertest rate 48000 channels 1 frequency 660 "
                "hint { show on description \"Mono 48k\nAircaster test\" } }\n"
             << "pcm.hidden { type aircastertest }\n"
             << "pcm.ramploop { type aircastertest file \"" << rampPath() << "\" loop true }\n"
             << "pcm.rampOnce { type aircastertest file \"" << rampPath() << "\" loop false }\n";
        // Closing flushes the text, so ALSA finds the whole file when a test first makes it read
        // the configuration.
        conf.close();
        setenv("ALSA_CONFIG_PATH", configPath_.c_str(), 1);
    }

    void SetUp() override {
        if (configPath_.empty()) GTEST_SKIP() << "test capture plugin not built";
    }

    // 441 frames at 44100 Hz are 10 ms, and eight periods make a ring of 3528 frames, or 80 ms.
    static CaptureFormat smallPeriods() {
        CaptureFormat f;
        f.periodFrames = 441;  // 10 ms
        f.periods = 8;
        return f;
    }

    // A raw stereo file of kRampFrames frames: left counts up from 0, right down from -1.
    static constexpr int kRampFrames = 1000;
    static std::string rampPath() { return folder_ + "/ramp.raw"; }
    static void writeRamp() {
        std::ofstream raw(rampPath(), std::ios::binary);
        for (int f = 0; f < kRampFrames; ++f) {
            // Frame 0 is (0, -1) and frame 999 is (999, -1000). The channels never hold the same
            // value, so swapped channels or a shifted frame show up.
            int16_t frame[2] = {static_cast<int16_t>(f), static_cast<int16_t>(-1 - f)};
            raw.write(reinterpret_cast<const char*>(frame), sizeof frame);
        }
    }

    static std::string folder_;
    static std::string configPath_;
};

std::string SoundInputTest::folder_;
std::string SoundInputTest::configPath_;

TEST_F(SoundInputTest, ListsInputsInHintOrderWithTheFirstLineOfTheirDescription) {
    std::vector<CaptureDevice> devices = listCaptureDevices();
    // Of the four hinted entries, null is dropped by its name and speaker by its Output direction,
    // which leaves two.
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].pcmName, "tone440");
    EXPECT_EQ(devices[0].name, "Test Tone 440");
    EXPECT_EQ(devices[1].pcmName, "tone48k");
    EXPECT_EQ(devices[1].name, "Mono 48k");

    struct Case {
        int device;
        const char* name;
    } cases[] = {{-1, ""}, {0, ""}, {1, "Test Tone 440"}, {2, "Mono 48k"}, {3, ""}, {99, ""}};
    // Device 0 can be opened but has no name here, because names start at 1; 3 and 99 lie past the
    // end of the list.
    for (const Case& c : cases) {
        EXPECT_EQ(captureDeviceName(c.device), c.name) << "device " << c.device;
    }
}

TEST_F(SoundInputTest, OpensDirectlyOnlyWhatTheDeviceOffersAndEverythingThroughThePlugLayer) {
    struct Case {
        int device;
        bool mapped;
        bool opens;
        const char* pcm;
    } cases[] = {
        {0, false, true, "default"},
        {1, false, true, "tone440"},
        {2, false, false, ""},
        {2, true, true, "plug:tone48k"},
        {1, true, true, "plug:tone440"},
        {3, false, false, ""},
        {3, true, false, ""},
    };
    // The default format is 44100 Hz stereo, which the 48 kHz mono device 2 refuses unless the
    // plug layer converts. Device 3 fails even when mapped, as the list ends at 2. A failed open
    // leaves pcmName() empty.
    for (const Case& c : cases) {
        SoundInput input;
        EXPECT_EQ(input.open(c.device, c.mapped, CaptureFormat{}), c.opens)
            << "device " << c.device << " mapped " << c.mapped;
        EXPECT_EQ(input.pcmName(), c.pcm);
        EXPECT_EQ(input.isOpen(), c.opens);
    }
}

// Counts sign changes of one channel to estimate its frequency.
double estimateFrequency(const std::vector<int16_t>& samples, int channels, int channel, int rate) {
    int crossings = 0;
    size_t frames = samples.size() / channels;
    for (size_t i = 1; i < frames; ++i) {
        int16_t a = samples[(i - 1) * channels + channel];
        int16_t b = samples[i * channels + channel];
        if ((a < 0) != (b < 0)) ++crossings;
    }
    // A tone crosses zero twice per cycle, hence the halving. 264 crossings in 13230 frames at
    // 44100 Hz are 132 cycles in 0.3 s, or 440 Hz.
    return crossings / 2.0 / (static_cast<double>(frames) / rate);
}

TEST_F(SoundInputTest, DeliversPacedPeriodsOfTheDevicesSound) {
    struct Case {
        int device;
        bool mapped;
        double frequency;
    } cases[] = {{0, false, 1000.0}, {1, false, 440.0}, {2, true, 660.0}};
    for (const Case& c : cases) {
        SoundInput input;
        CaptureFormat format = smallPeriods();
        ASSERT_TRUE(input.open(c.device, c.mapped, format)) << c.device;
        Event stop;
        std::vector<int16_t> samples;
        // A frame is two channels of two bytes, so a period takes 441 * 4 = 1764 bytes.
        std::vector<uint8_t> period(format.periodFrames * 4);
        auto started = Clock::now();
        ASSERT_TRUE(input.start());
        constexpr int kPeriods = 30;  // 300 ms
        int got = 0;
        while (got < kPeriods) {
            long avail = input.available();
            ASSERT_GE(avail, 0);
            // Reading only when a whole period is ready means the read must return all of it. The
            // loop then asks again before waiting, so a reader that fell behind catches up without
            // sleeping.
            if (avail >= format.periodFrames) {
                ASSERT_EQ(input.read(period.data(), format.periodFrames), format.periodFrames);
                for (int i = 0; i < format.periodFrames * 2; ++i) {
                    // Samples arrive low byte first; the cast restores the sign, so bytes FF FF
                    // become 65535 and then -1.
                    samples.push_back(
                        static_cast<int16_t>(period[2 * i] | (period[2 * i + 1] << 8)));
                }
                ++got;
                continue;
            }
            ASSERT_EQ(input.waitForPeriod(stop, 1000), WaitResult::Ready)
                << "no period within a second";
        }
        long elapsed = msSince(started);
        // The device is paced by the clock: 30 periods of 10 ms take about 300 ms.
        EXPECT_GE(elapsed, 280) << c.device;
        // The upper bound is wide so that a busy machine does not fail the test; the lower one
        // shows that the sound is not delivered faster than real time.
        EXPECT_LE(elapsed, 1500) << c.device;
        EXPECT_EQ(input.overruns(), 0);
        // The mono device must sound in both channels after conversion. The 3 % margin, 13.2 Hz at
        // 440 Hz, covers a crossing missed at either end, which shifts the estimate by under 2 Hz.
        for (int channel = 0; channel < 2; ++channel) {
            EXPECT_NEAR(estimateFrequency(samples, 2, channel, 44100), c.frequency,
                        c.frequency * 0.03)
                << "device " << c.device << " channel " << channel;
        }
    }
}

TEST_F(SoundInputTest, WaitEndsAtOnceOnTheStopEventAndTimesOutWhenNothingComes) {
    SoundInput input;
    CaptureFormat format;  // 100 ms periods
    ASSERT_TRUE(input.open(1, false, format));
    Event stop;
    // Not started: no period ever arrives.
    auto t = Clock::now();
    EXPECT_EQ(input.waitForPeriod(stop, 150), WaitResult::TimedOut);
    EXPECT_GE(msSince(t), 140);

    ASSERT_TRUE(input.start());
    // Taken outside the lambda, where the current thread would be the stopper itself.
    const int waiting = testing::currentThreadId();
    std::thread stopper([&stop, waiting] {
        // Setting the event only once the waiter sleeps tests waking it from the wait, not finding
        // an event that was already set.
        testing::waitUntilSleeping(waiting);
        stop.set();
    });
    t = Clock::now();
    EXPECT_EQ(input.waitForPeriod(stop, 5000), WaitResult::Stopped);
    // Far below the 5000 ms timeout, so only the stop event can have ended the wait this early.
    EXPECT_LT(msSince(t), 300);
    // The checks since the thread began are EXPECTs, which do not return early; leaving with the
    // thread unjoined would end the process.
    stopper.join();
}

TEST_F(SoundInputTest, AReaderAWholeBufferBehindFindsAnOverrunAndRecordsOnAfterIt) {
    SoundInput input;
    CaptureFormat format = smallPeriods();  // a buffer of 80 ms
    ASSERT_TRUE(input.open(1, false, format));
    ASSERT_TRUE(input.start());
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // After 150 ms the 80 ms ring has overflowed. available() gets the overrun error, counts it,
    // prepares and restarts the device, and reports 0 frames instead of a failure.
    EXPECT_EQ(input.available(), 0);
    EXPECT_EQ(input.overruns(), 1);
    // Recording goes on: the next period arrives about 10 ms later.
    Event stop;
    EXPECT_EQ(input.waitForPeriod(stop, 1000), WaitResult::Ready);
    std::vector<uint8_t> period(format.periodFrames * 4);
    EXPECT_EQ(input.read(period.data(), format.periodFrames), format.periodFrames);
    // Still one: the wait and the read after the restart met no further overrun.
    EXPECT_EQ(input.overruns(), 1);
}

TEST_F(SoundInputTest, AFileDevicePlaysItsFileOnceOrInALoop) {
    struct Case {
        const char* pcm;
        bool loop;
    } cases[] = {{"ramploop", true}, {"rampOnce", false}};
    for (const Case& c : cases) {
        // Devices without a hint are not in the list; they are opened by their ALSA name.
        SoundInput input;
        CaptureFormat format = smallPeriods();
        // A refused open must leave the object usable, as the next line opens a device with the
        // same one.
        ASSERT_FALSE(input.open(99, false, format));
        ASSERT_TRUE(input.openByName(c.pcm, format)) << c.pcm;
        ASSERT_TRUE(input.start());
        Event stop;
        std::vector<int16_t> got;
        std::vector<uint8_t> period(format.periodFrames * 4);
        // 2500 frames: the file two and a half times, or once and then nothing.
        while (got.size() < 2 * 2500) {
            long avail = input.available();
            ASSERT_GE(avail, 0);
            if (avail >= format.periodFrames) {
                ASSERT_EQ(input.read(period.data(), format.periodFrames), format.periodFrames);
                for (int i = 0; i < format.periodFrames * 2; ++i) {
                    got.push_back(static_cast<int16_t>(period[2 * i] | (period[2 * i + 1] << 8)));
                }
                continue;
            }
            // The file played once gives two whole periods, 882 frames; the 118 left never fill a
            // third, so the wait times out and ends the loop.
            if (input.waitForPeriod(stop, 300) == WaitResult::TimedOut) break;
        }
        if (c.loop) {
            ASSERT_GE(got.size(), 2u * 2500);
            for (int f = 0; f < 2500; ++f) {
                // The file starts over every 1000 frames: frame 1000 is (0, -1) again and frame
                // 2499 is (499, -500). The third period spans frames 882 to 1322, so the seam also
                // falls inside a single read.
                ASSERT_EQ(got[2 * f], f % kRampFrames) << "frame " << f;
                ASSERT_EQ(got[2 * f + 1], -1 - f % kRampFrames) << "frame " << f;
            }
        } else {
            // Only whole periods are read here: the file's frames up to the last whole one.
            EXPECT_EQ(got.size(), 2u * (kRampFrames / format.periodFrames) * format.periodFrames);
            for (size_t f = 0; f < got.size() / 2; ++f) {
                ASSERT_EQ(got[2 * f], static_cast<int16_t>(f)) << "frame " << f;
            }
            // What is left of the file is there, and after it nothing more comes.
            EXPECT_EQ(input.available(), kRampFrames % format.periodFrames);
        }
    }
}

}  // namespace
}  // namespace aircaster
