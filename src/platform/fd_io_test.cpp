#include "platform/fd_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "platform/event.h"
#include "platform/unique_fd.h"
#include "testing/temp_folder.h"
#include "testing/threads.h"
#include "testing/wait_until.h"

namespace aircaster {
namespace {

using testing::Clock;
using testing::msSince;

struct Pipe {
    UniqueFd read, write;
};

// A pipe whose both ends do not block, so every full or empty moment goes through the waits.
Pipe nonBlockingPipe() {
    int fds[2] = {-1, -1};
    EXPECT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

void fillUp(int fd) {
    std::vector<uint8_t> block(65536, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ASSERT_EQ(errno, EAGAIN);
}

std::string pattern(size_t size) {
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return text;
}

TEST(FdIo, WriteAllWaitsForAFullPipeAndDeliversEveryByteInOrder) {
    Pipe p = nonBlockingPipe();
    // Four times a default pipe's capacity, so the writer must wait for the reader many times.
    const std::string sent = pattern(4 * 65536 + 123);
    std::string received;
    std::thread reader(
        [&] { EXPECT_EQ(readToEnd(p.read.get(), received, {.limitMs = 30000}), FdResult::Done); });
    EXPECT_EQ(writeAll(p.write.get(), sent, {.limitMs = 30000}), FdResult::Done);
    p.write.reset();
    reader.join();
    EXPECT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent);
}

TEST(FdIo, ReadExactGathersPiecesThatComeApart) {
    Pipe p = nonBlockingPipe();
    const int readerThread = testing::currentThreadId();
    std::thread writer([&] {
        EXPECT_EQ(writeAll(p.write.get(), std::string_view("abc")), FdResult::Done);
        // The rest comes only once the reader, with three of its eight bytes, waits for it.
        EXPECT_TRUE(testing::waitUntilSleeping(readerThread));
        EXPECT_EQ(writeAll(p.write.get(), std::string_view("defgh")), FdResult::Done);
    });
    std::array<uint8_t, 8> bytes{};
    EXPECT_EQ(readExact(p.read.get(), bytes, {.limitMs = 20000}), FdResult::Done);
    writer.join();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abcdefgh");
}

TEST(FdIo, ReadsReportTheEndOfTheWriter) {
    Pipe p = nonBlockingPipe();
    ASSERT_EQ(writeAll(p.write.get(), std::string_view("abc")), FdResult::Done);
    p.write.reset();
    std::array<uint8_t, 8> bytes{};
    EXPECT_EQ(readExact(p.read.get(), bytes, {.limitMs = 5000}), FdResult::Ended);
    size_t got = 99;
    EXPECT_EQ(readSome(p.read.get(), bytes, got, {.limitMs = 5000}), FdResult::Ended);
    EXPECT_EQ(got, 0u);
    // A hang-up counts as ready, so a wait does not hold up the read that sees it.
    EXPECT_EQ(waitReadable(p.read.get(), 5000), FdResult::Done);
}

// A write into a full pipe and a read from an empty one, each ended by its limit or its stop.
TEST(FdIo, WaitsEndAtTheLimitOrAtTheStop) {
    struct Case {
        const char* name;
        bool write;
        bool stopped;
        FdResult expected;
    };
    const Case cases[] = {
        {"write, limit", true, false, FdResult::TimedOut},
        {"write, stop", true, true, FdResult::Stopped},
        {"read, limit", false, false, FdResult::TimedOut},
        {"read, stop", false, true, FdResult::Stopped},
    };
    constexpr int kLimitMs = 150;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pipe p = nonBlockingPipe();
        if (c.write) fillUp(p.write.get());
        Event stop;
        if (c.stopped) stop.set();
        // A stop ends the call long before its limit.
        const FdLimits limits{.stop = &stop, .limitMs = c.stopped ? 60000 : kLimitMs};
        const auto start = Clock::now();
        std::array<uint8_t, 4> bytes{'a', 'b', 'c', 'd'};
        const FdResult r = c.write ? writeAll(p.write.get(), bytes, limits)
                                   : readExact(p.read.get(), bytes, limits);
        EXPECT_EQ(r, c.expected);
        if (c.stopped) {
            EXPECT_LT(msSince(start), 30000);
        } else {
            EXPECT_GE(msSince(start), kLimitMs - 5);
        }
    }
}

TEST(FdIo, LimitCountsOverTheWholeCallNotEachWait) {
    Pipe p = nonBlockingPipe();
    // A writer that trickles a byte every 20 ms never lets one wait run long; a call limited to
    // 200 ms in all must still give up well before the 100 bytes are in.
    Event done;
    std::thread writer([&] {
        for (int i = 0; i < 100 && waitForEvent(done, 20) == EventWait::TimedOut; ++i) {
            (void)writeAll(p.write.get(), std::string_view("x"));
        }
    });
    std::array<uint8_t, 100> bytes{};
    const auto start = Clock::now();
    EXPECT_EQ(readExact(p.read.get(), bytes, {.limitMs = 200}), FdResult::TimedOut);
    EXPECT_LT(msSince(start), 1800);
    done.set();
    writer.join();
}

TEST(FdIo, BrokenPipeFailsTheWriteWithoutTheSignal) {
    Pipe p = nonBlockingPipe();
    p.read.reset();
    // SIGPIPE's default action would end this test program; held back, the write fails.
    EXPECT_EQ(writeAll(p.write.get(), std::string_view("lost"), {.holdPipeSignal = true}),
              FdResult::Failed);
    EXPECT_EQ(errno, EPIPE);
    sigset_t mask, pending;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&mask, SIGPIPE)) << "the thread's mask is given back";
    EXPECT_FALSE(sigismember(&pending, SIGPIPE)) << "the raised signal is taken back";
}

TEST(FdIo, ErrorsKeepTheirNumber) {
    EXPECT_EQ(writeAll(-1, std::string_view("x")), FdResult::Failed);
    EXPECT_EQ(errno, EBADF);
    std::string out;
    EXPECT_EQ(readToEnd(-1, out), FdResult::Failed);
    EXPECT_EQ(errno, EBADF);
}

}  // namespace
}  // namespace aircaster
