#include "live/live_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "core/service_notice.h"
#include "live/live_test_support.h"

#include "testing/files.h"
#include "testing/open_counter.h"
#include "testing/temp_folder.h"
#include "testing/threads.h"
#include "testing/wait_until.h"

namespace aircaster {
namespace {

using testing::Clock;
using testing::msSince;
using testing::ScopedAircasterRoot;
using testing::waitUntil;

// One MPEG audio frame header: bitrate in kbit/s and whether it is mono.
struct FrameInfo {
    bool found = false;
    int kbps = 0;
    bool mono = false;
    int sampleRate = 0;
};

FrameInfo firstFrame(const std::vector<uint8_t>& mp3) {
    static const int kMpeg1[16] = {0,   32,  40,  48,  56,  64,  80,  96,
                                   112, 128, 160, 192, 224, 256, 320, 0};
    static const int kMpeg2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
    static const int kRates1[4] = {44100, 48000, 32000, 0};
    for (size_t i = 0; i + 4 <= mp3.size(); ++i) {
        if (mp3[i] != 0xFF || (mp3[i + 1] & 0xE0) != 0xE0) continue;
        int version = (mp3[i + 1] >> 3) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
        int layer = (mp3[i + 1] >> 1) & 3;    // 1 Layer III
        int bitrate = mp3[i + 2] >> 4;
        int rate = (mp3[i + 2] >> 2) & 3;
        if (version == 1 || layer != 1 || bitrate == 0 || bitrate == 15 || rate == 3) continue;
        FrameInfo info;
        info.found = true;
        info.kbps = version == 3 ? kMpeg1[bitrate] : kMpeg2[bitrate];
        info.sampleRate = kRates1[rate] / (version == 3 ? 1 : version == 2 ? 2 : 4);
        info.mono = (mp3[i + 3] >> 6) == 3;
        return info;
    }
    return {};
}

// Stereo frames of a sine in the internal sample format.
std::vector<int32_t> sine(double hz, int frames, int startFrame = 0) {
    std::vector<int32_t> samples(static_cast<size_t>(frames) * 2);
    for (int f = 0; f < frames; ++f) {
        double v = 12000 * std::sin(2 * M_PI * hz * (startFrame + f) / 44100.0);
        samples[2 * f] = samples[2 * f + 1] = static_cast<int32_t>(std::lround(v)) * 16;
    }
    return samples;
}

TEST(LiveEncoder, StartsTheEncoderProgramInMonoUpTo24AndInStereoAbove) {
    if (!testing::executable(testing::mp3encPath())) GTEST_SKIP() << "mp3enc not built";
    ScopedAircasterRoot root;
    testing::registerEncoder(testing::mp3encPath());
    struct Case {
        int kbps;
        bool mono;
    } cases[] = {{24, true}, {25, false}, {56, false}, {16, true}};
    for (const Case& c : cases) {
        Joined<LiveEncoder> encoder;
        EXPECT_EQ(encoder.bitrate(), 20);
        encoder.startEncoder(c.kbps);
        EXPECT_EQ(encoder.bitrate(), c.kbps);
        ChunkRing::Reader reader(encoder.ring());
        std::vector<int32_t> second = sine(440, 44100);
        for (int at = 0; at < 44100; at += 4410) encoder.writeFrames(second.data() + 2 * at, 4410);
        std::vector<uint8_t> mp3 = testing::readRing(encoder.ring(), reader, 3000, 400);
        FrameInfo info = firstFrame(mp3);
        ASSERT_TRUE(info.found) << c.kbps << ": " << mp3.size() << " bytes";
        EXPECT_EQ(info.mono, c.mono) << c.kbps;
        // 25 kbit/s is no MPEG bitrate; the encoder takes the nearest it has.
        if (c.kbps != 25) {
            EXPECT_EQ(info.kbps, c.kbps);
        }
        encoder.stopEncoder();
    }
}

TEST(LiveEncoder, WithoutTheEncoderComponentNothingRunsAndTheRingStaysPut) {
    ScopedAircasterRoot root;
    Joined<LiveEncoder> encoder;
    auto t = Clock::now();
    encoder.startEncoder(56);
    EXPECT_LT(msSince(t), 1000);  // nothing to start, nothing to wait for
    EXPECT_EQ(encoder.bitrate(), 56);
    EXPECT_FALSE(encoder.running());
    EXPECT_FALSE(encoder.programRunning());
    std::vector<int32_t> samples = sine(440, 4410);
    encoder.writeFrames(samples.data(), 4410);  // ignored
    encoder.stopEncoder();
    EXPECT_EQ(encoder.ring().chunkCount(), 0u);
    EXPECT_EQ(encoder.ring().newestIndex(), 0);
}

TEST(LiveEncoder, ARestartAtAnotherBitrateChangesTheRingsFormat) {
    ScopedAircasterRoot root;
    Joined<LiveEncoder> encoder;
    encoder.startEncoder(24);
    uint8_t bytes[10] = {};
    encoder.ring().putChunk(bytes);
    const uint32_t first = encoder.ring().format();
    encoder.startEncoder(24);  // the same format: its listeners stay
    EXPECT_EQ(encoder.ring().format(), first);
    encoder.startEncoder(32);
    EXPECT_NE(encoder.ring().format(), first);
    EXPECT_EQ(encoder.ring().readerStart(), 1);  // after the chunk of the old format
}

TEST(LiveEncoder, WritesSamplesAs16BitLittleEndianRoundedBack) {
    ScopedAircasterRoot root;
    // A stand-in encoder that hands its input straight back.
    testing::registerScriptEncoder(root, "echo-encoder", "exec cat");
    Joined<LiveEncoder> encoder;
    encoder.startEncoder(56);
    ChunkRing::Reader reader(encoder.ring());
    struct Case {
        int32_t sample;
        int16_t pcm;
    } cases[] = {
        {0, 0},
        {7, 0},
        {8, 1},
        {-8, 0},
        {-9, -1},
        {16, 1},
        {-16, -1},
        {0x7FFF0, 32767},
        {0x7FFF7, 32767},
        {-0x80000, -32768},
        {1000 * 16 + 3, 1000},
        {-1000 * 16 - 9, -1001},
    };
    std::vector<int32_t> samples;
    for (const Case& c : cases) samples.push_back(c.sample);
    if (samples.size() % 2) samples.push_back(0);
    encoder.writeFrames(samples.data(), static_cast<int32_t>(samples.size() / 2));
    std::vector<uint8_t> out = testing::readRing(encoder.ring(), reader, 3000, samples.size() * 2);
    ASSERT_GE(out.size(), samples.size() * 2);
    for (size_t i = 0; i < std::size(cases); ++i) {
        int16_t got = static_cast<int16_t>(out[2 * i] | (out[2 * i + 1] << 8));
        EXPECT_EQ(got, cases[i].pcm) << "sample " << cases[i].sample;
    }
    encoder.stopEncoder();
}

TEST(LiveEncoder, TakesAtMost2048BytesPerChunk) {
    ScopedAircasterRoot root;
    // 5000 bytes in one write, then nothing until its input ends.
    testing::registerScriptEncoder(root, "burst-encoder",
                                   "dd if=/dev/zero bs=5000 count=1 2>/dev/null; cat >/dev/null");
    Joined<LiveEncoder> encoder;
    encoder.startEncoder(24);
    ASSERT_TRUE(waitUntil([&] { return encoder.ring().chunkCount() >= 3; }, 3000));
    // Stopped, the reader has moved all it will: the 5000 bytes are three chunks, no more.
    encoder.stopEncoder();
    ASSERT_EQ(encoder.ring().chunkCount(), 3u);
    // The three newest chunks are slots 1, 2 and 3.
    ChunkRing::Reader reader(encoder.ring());
    std::vector<uint8_t> chunk(ChunkRing::kChunkBytes);
    std::vector<int> sizes;
    int n;
    while ((n = reader.next(chunk)) >= 0) {
        if (n > 0) sizes.push_back(n);
    }
    EXPECT_EQ(sizes, (std::vector<int>{2048, 2048, 904}));
}

TEST(LiveEncoder, RestartKeepsTheRingSoAConnectedReaderGetsOldThenNewOutput) {
    ScopedAircasterRoot root;
    testing::registerScriptEncoder(root, "echo-encoder", "exec cat");
    Joined<LiveEncoder> encoder;
    encoder.startEncoder(24);
    ChunkRing::Reader reader(encoder.ring());
    std::vector<int32_t> a(2 * 100, 16 * 7);  // 100 frames of the value 7
    encoder.writeFrames(a.data(), 100);
    std::vector<uint8_t> first = testing::readRing(encoder.ring(), reader, 3000, 400);
    ASSERT_EQ(first.size(), 400u);
    encoder.stopEncoder();
    EXPECT_FALSE(encoder.programRunning());
    uint64_t countAfterStop = encoder.ring().chunkCount();
    uint8_t indexAfterStop = encoder.ring().newestIndex();

    encoder.startEncoder(56);
    EXPECT_EQ(encoder.ring().chunkCount(), countAfterStop);
    EXPECT_EQ(encoder.ring().newestIndex(), indexAfterStop);
    std::vector<int32_t> b(2 * 100, 16 * 9);
    encoder.writeFrames(b.data(), 100);
    std::vector<uint8_t> second = testing::readRing(encoder.ring(), reader, 3000, 400);
    ASSERT_EQ(second.size(), 400u);
    EXPECT_EQ(second[0], 9);
    EXPECT_GT(encoder.ring().chunkCount(), countAfterStop);
    encoder.stopEncoder();
}

TEST(LiveEncoder, WritingToAnEncoderThatEndedIsIgnored) {
    ScopedAircasterRoot root;
    testing::registerScriptEncoder(root, "quitter", "exit 0");
    Joined<LiveEncoder> encoder;
    encoder.startEncoder(56);
    // The program has ended: writes meet a pipe without a reader.
    ASSERT_TRUE(waitUntil([&] { return !encoder.programRunning(); }, 10000));
    std::vector<int32_t> samples = sine(440, 8192);
    for (int i = 0; i < 20; ++i) encoder.writeFrames(samples.data(), 8192);  // EPIPE, no signal
    EXPECT_EQ(encoder.ring().chunkCount(), 0u);
    auto t = Clock::now();
    encoder.stopEncoder();
    EXPECT_LT(msSince(t), 1000);
}

TEST(LiveEncoder, AKilledProgramIsReapedLoggedAndStartedAgainWhileWritesGoOn) {
    ScopedAircasterRoot root;
    testing::LogRecorder log(root);
    testing::registerScriptEncoder(root, "echo-encoder", "exec cat");
    Joined<LiveEncoder> encoder;
    encoder.setSourceNumber(3);
    encoder.startEncoder(56);
    ChunkRing::Reader reader(encoder.ring());
    const int first = encoder.programProcess();
    ASSERT_GT(first, 0);

    // The capture thread's part: a tenth of a second of sound every 20 ms, throughout.
    std::atomic<bool> writing{true};
    std::atomic<long> longestWriteMs{0};
    std::thread capture([&] {
        std::vector<int32_t> samples(2 * 4410, 16 * 9);  // every 16-bit sample is 9
        while (writing) {
            auto t = Clock::now();
            encoder.writeFrames(samples.data(), 4410);
            longestWriteMs = std::max(longestWriteMs.load(), msSince(t));
            testing::pace(20);
        }
    });
    EXPECT_FALSE(testing::readRing(encoder.ring(), reader, 3000, 4000).empty());

    auto killedAt = Clock::now();
    ASSERT_TRUE(testing::signalProcess(first, SIGKILL));
    ASSERT_TRUE(waitUntil(
        [&] { return encoder.programProcess() > 0 && encoder.programProcess() != first; }, 15000))
        << "no new program";
    long restartMs = msSince(killedAt);
    // Reaped, not left a zombie (a zombie still takes signals).
    EXPECT_FALSE(testing::processExists(first));
    EXPECT_EQ(errno, ESRCH);
    // The same reader, without starting over, gets the new program's output.
    std::vector<uint8_t> after;
    EXPECT_TRUE(waitUntil(
        [&] {
            std::vector<uint8_t> got = testing::readRing(encoder.ring(), reader, 25);
            after.insert(after.end(), got.begin(), got.end());
            return after.size() > 20000;
        },
        15000));
    size_t nines = std::count(after.begin(), after.end(), uint8_t{9});
    EXPECT_GT(nines, 20000 / 2 - 8);

    writing = false;
    capture.join();
    encoder.stopEncoder();
    EXPECT_EQ(encoder.programProcess(), -1);
    // The restart waited its second, and the capture never waited for it.
    EXPECT_GE(restartMs, 900);
    EXPECT_LT(longestWriteMs.load(), 900);
    using Entry = std::pair<std::string, bool>;
    EXPECT_EQ(log.entries(),
              (std::vector<Entry>{
                  {"Live encoder of source 3 (56 kbps) ended, restarting in 1 s", true}}));
}

TEST(LiveEncoder, AProgramThatKeepsEndingIsRestartedLessAndLessOften) {
    ScopedAircasterRoot root;
    testing::LogRecorder log(root);
    // Notes the time of each start (in ms), then ends at once.
    std::string starts = root / "starts";
    testing::registerScriptEncoder(root, "quitter",
                                   "echo $(($(date +%s%N) / 1000000)) >> '" + starts + "'; exit 1");
    Joined<LiveEncoder> encoder;
    encoder.setSourceNumber(1);
    encoder.startEncoder(24);
    auto startTimes = [&] {
        std::vector<long long> times;
        std::ifstream file(starts);
        long long ms;
        while (file >> ms) times.push_back(ms);
        return times;
    };
    ASSERT_TRUE(waitUntil([&] { return log.entries().size() >= 3; }, 20000));
    // Now in the 4 s pause before the fourth start: a stop ends it at once, not when the
    // pause does.
    auto t = Clock::now();
    encoder.stopEncoder();
    EXPECT_LT(msSince(t), 2500);
    std::vector<long long> times = startTimes();
    ASSERT_EQ(times.size(), 3u);
    long long firstGap = times[1] - times[0];
    long long secondGap = times[2] - times[1];
    EXPECT_GE(firstGap, 950);
    EXPECT_LT(firstGap, 1900);
    EXPECT_GE(secondGap, 1950);
    EXPECT_LT(secondGap, 2900);
    using Entry = std::pair<std::string, bool>;
    EXPECT_EQ(log.entries(),
              (std::vector<Entry>{
                  {"Live encoder of source 1 (24 kbps) ended, restarting in 1 s", true},
                  {"Live encoder of source 1 (24 kbps) ended, restarting in 2 s", true},
                  {"Live encoder of source 1 (24 kbps) ended, restarting in 4 s", true}}));
}

TEST(LiveEncoder, AProgramThatCannotStartAgainIsToldOfOnce) {
    ScopedAircasterRoot root;
    testing::LogRecorder log(root);
    std::string path = testing::registerScriptEncoder(root, "echo-encoder", "exec cat");
    Joined<LiveEncoder> encoder;
    encoder.setSourceNumber(2);
    encoder.startEncoder(56);
    const int first = encoder.programProcess();
    ASSERT_GT(first, 0);
    // Once it echoes, the script has become cat: no shell reads the file any more.
    ChunkRing::Reader reader(encoder.ring());
    std::vector<int32_t> samples = sine(440, 4410);
    encoder.writeFrames(samples.data(), 4410);
    ASSERT_FALSE(testing::readRing(encoder.ring(), reader, 5000, 1).empty());
    setServiceNotices(true);
    ::testing::internal::CaptureStderr();
    // The program goes, and its file is no program any more: the restarts after 1 s and 3 s
    // both fail. The kernel opens the file at each attempt before it refuses it.
    testing::writeText(path, std::string_view("not a program\n\x01\x02", 16));
    testing::OpenCounter attempts(path.c_str());
    ASSERT_TRUE(attempts.valid());
    ASSERT_TRUE(testing::signalProcess(first, SIGKILL));
    EXPECT_TRUE(waitUntil([&] { return attempts.count() >= 2; }, 15000)) << attempts.count();
    EXPECT_FALSE(encoder.programRunning());
    // Stopped, the reader has finished with the second attempt, told or not.
    encoder.stopEncoder();
    std::string text = ::testing::internal::GetCapturedStderr();
    setServiceNotices(false);
    EXPECT_EQ(text, "aircaster: live encoder of source 2 (56 kbps) cannot be started again: " +
                        path + "\n");
}

TEST(LiveEncoder, AProgramThatGivesNoOutputWhileOfferedSoundIsKilledAndStartedAgain) {
    ScopedAircasterRoot root;
    testing::LogRecorder log(root);
    testing::registerScriptEncoder(root, "echo-encoder", "exec cat");
    constexpr int kStallMs = 1500;
    // Two encoders with the same limit: `encoder` is offered sound throughout, `silent` is
    // offered none until its program has been idle for longer than the limit.
    Joined<LiveEncoder> encoder;
    encoder.setSourceNumber(4);
    encoder.setOutputStallMsForTesting(kStallMs);
    Joined<LiveEncoder> silent;
    silent.setSourceNumber(5);
    silent.setOutputStallMsForTesting(kStallMs);
    silent.startEncoder(56);
    encoder.startEncoder(56);
    ChunkRing::Reader reader(encoder.ring());
    ChunkRing::Reader silentReader(silent.ring());
    const int first = encoder.programProcess();
    const int silentFirst = silent.programProcess();
    ASSERT_GT(first, 0);
    ASSERT_GT(silentFirst, 0);

    // The capture threads' part: a tenth of a second of sound every 20 ms, to `silent` only
    // once `feedSilent`.
    std::atomic<bool> done{false};
    std::atomic<bool> feedSilent{false};
    std::thread capture([&] {
        std::vector<int32_t> samples(2 * 4410, 16 * 9);
        while (!done) {
            encoder.writeFrames(samples.data(), 4410);
            testing::pace(20);
        }
    });
    std::thread silentCapture([&] {
        std::vector<int32_t> samples(2 * 4410, 16 * 9);
        while (!done) {
            if (feedSilent) silent.writeFrames(samples.data(), 4410);
            testing::pace(20);
        }
    });
    auto readSome = [&](LiveEncoder& from, ChunkRing::Reader& at, size_t bytes) {
        return waitUntil([&] { return !testing::readRing(from.ring(), at, 25).empty(); }, 5000) &&
               testing::readRing(from.ring(), at, 5000, bytes).size() >= bytes;
    };
    EXPECT_TRUE(readSome(encoder, reader, 20000));
    EXPECT_EQ(encoder.programProcess(), first);

    // Stopped, it takes the sound no more and gives nothing: killed, reaped, started again.
    ASSERT_TRUE(testing::signalProcess(first, SIGSTOP));
    const auto stoppedAt = Clock::now();
    ASSERT_TRUE(
        waitUntil([&] { return encoder.programProcess() > 0 && encoder.programProcess() != first; },
                  kStallMs + 10000))
        << "no new program";
    EXPECT_GE(msSince(stoppedAt), kStallMs + 900);  // the limit, then the back-off's second
    EXPECT_FALSE(testing::processExists(first));
    EXPECT_EQ(errno, ESRCH);
    std::vector<uint8_t> after;
    EXPECT_TRUE(waitUntil(
        [&] {
            std::vector<uint8_t> got = testing::readRing(encoder.ring(), reader, 25);
            after.insert(after.end(), got.begin(), got.end());
            return std::count(after.begin(), after.end(), uint8_t{9}) > 10000;
        },
        5000));

    // Silent input is no stall: the silent program, idle by now for longer than the limit
    // took to stop the other, still runs, and gives output once sound comes.
    EXPECT_EQ(silent.programProcess(), silentFirst);
    feedSilent = true;
    EXPECT_TRUE(readSome(silent, silentReader, 20000));
    EXPECT_EQ(silent.programProcess(), silentFirst);

    done = true;
    capture.join();
    silentCapture.join();
    encoder.stopEncoder();
    silent.stopEncoder();
    using Entry = std::pair<std::string, bool>;
    EXPECT_EQ(log.entries(), (std::vector<Entry>{{"Live encoder of source 4 (56 kbps) gave no "
                                                  "output for 2 s and was stopped, restarting "
                                                  "in 1 s",
                                                  true}}));
}

}  // namespace
}  // namespace aircaster
