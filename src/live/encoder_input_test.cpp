#include "live/encoder_input.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/fd_io.h"
#include "platform/process.h"
#include "testing/temp_folder.h"
#include "testing/threads.h"
#include "testing/wait_until.h"

namespace aircaster {
namespace {

using testing::Clock;
using testing::msSince;

struct TestPipe {
    TestPipe() {
        if (ends.open()) {
            read = ends.read.get();
            write = ends.write.release();
        }
    }
    // Everything until the end of the pipe (all write ends closed).
    std::vector<uint8_t> drain() {
        std::string all;
        readToEnd(read, all);
        return {all.begin(), all.end()};
    }
    void closeReadEnd() {
        ends.read.reset();
        read = -1;
    }
    ChildPipe ends;
    int read = -1;
    int write = -1;  // handed to the EncoderInput
};

TEST(EncoderInput, DetachingDuringAWriteClosesTheEndOnlyAfterTheWrite) {
    TestPipe pipe;
    EncoderInput input;
    input.attach(UniqueFd(pipe.write));
    // More than the pipe holds: the write waits until the test reads.
    std::vector<uint8_t> sound(256 * 1024);
    for (size_t i = 0; i < sound.size(); ++i) sound[i] = static_cast<uint8_t>(i * 7);
    bool written = false;
    std::atomic<int> tid{0};
    std::thread writer([&] {
        tid = testing::currentThreadId();
        written = input.write(sound, nullptr);
    });
    ASSERT_TRUE(testing::waitUntil([&] { return tid != 0; }));
    EXPECT_TRUE(testing::waitUntilSleeping(tid));  // on the full pipe

    auto t = Clock::now();
    input.detach();
    EXPECT_LT(msSince(t), 500) << "detaching waited for the write";
    EXPECT_FALSE(input.attached());
    // The waiting write still owns its descriptor: all of it arrives, then the end.
    EXPECT_EQ(pipe.drain(), sound);
    writer.join();
    EXPECT_TRUE(written);
}

TEST(EncoderInput, WritesWhileNothingIsAttachedAreDroppedAtOnce) {
    EncoderInput input;
    const uint8_t before[] = {'a', 'b'};
    EXPECT_FALSE(input.write(before, nullptr));
    TestPipe pipe;
    input.attach(UniqueFd(pipe.write));
    const uint8_t during[] = {'c'};
    EXPECT_TRUE(input.write(during, nullptr));
    input.detach();
    EXPECT_FALSE(input.write(before, nullptr));
    // Only what was written while attached, and nothing queued from the other writes.
    EXPECT_EQ(pipe.drain(), (std::vector<uint8_t>{'c'}));
}

TEST(EncoderInput, AWriteToAProgramThatHasGoneFailsWithoutASignal) {
    TestPipe pipe;
    EncoderInput input;
    input.attach(UniqueFd(pipe.write));
    pipe.closeReadEnd();
    std::vector<uint8_t> sound(4096, 1);
    EXPECT_FALSE(input.write(sound, nullptr));  // EPIPE; a SIGPIPE would end the test
    EXPECT_TRUE(input.attached());
}

TEST(EncoderInput, AStopEndsAWriteWaitingOnAFullPipe) {
    TestPipe pipe;
    EncoderInput input;
    input.attach(UniqueFd(pipe.write));
    Event stop;
    std::vector<uint8_t> sound(256 * 1024);
    const int writing = testing::currentThreadId();
    std::thread stopper([&] {
        testing::waitUntilSleeping(writing);
        stop.set();
    });
    auto t = Clock::now();
    EXPECT_FALSE(input.write(sound, &stop));
    EXPECT_LT(msSince(t), 2000);
    stopper.join();
}

TEST(EncoderInput, AProgramThatTakesNothingHoldsAWriteOnlyOnceAndGetsWholePieces) {
    TestPipe pipe;
    EncoderInput input;
    input.attach(UniqueFd(pipe.write));
    // Odd-sized writes of whole 4-byte frames, more than the pipe holds.
    std::vector<uint8_t> sound(4 * 4410);
    for (size_t i = 0; i < sound.size(); ++i) sound[i] = static_cast<uint8_t>(i % 4);
    bool failed = false;
    auto t = Clock::now();
    for (int i = 0; i < 8 && !failed; ++i) failed = !input.write(sound, nullptr);
    const int64_t firstMs = msSince(t);
    EXPECT_TRUE(failed);
    EXPECT_GE(firstMs, EncoderInput::kStallLimitMs - 50);
    EXPECT_LT(firstMs, EncoderInput::kStallLimitMs + 1500);
    // From then on nothing waits, as long as the program takes nothing.
    t = Clock::now();
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(input.write(sound, nullptr));
    EXPECT_LT(msSince(t), 500);
    // What went in is whole frames, in order; once the program reads, a write goes in whole.
    uint8_t got[65536];
    size_t count = 0;
    const long n =
        readSome(pipe.read, got, count) == FdResult::Done ? static_cast<long>(count) : -1;
    ASSERT_GT(n, 0);
    EXPECT_EQ(n % 4, 0);
    for (long i = 0; i < n; ++i) ASSERT_EQ(got[i], i % 4) << i;
    EXPECT_TRUE(input.write(std::span<const uint8_t>(sound.data(), 4096), nullptr));
    input.detach();
}

}  // namespace
}  // namespace aircaster
