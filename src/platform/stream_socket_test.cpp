#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

#include "platform/event.h"
#include "platform/fd_io.h"
#include "platform/local_socket.h"
#include "platform/stream_socket.h"
#include "platform/unique_fd.h"
#include "testing/temp_folder.h"
#include "testing/wait_until.h"

namespace aircaster {
namespace {

using testing::Clock;
using testing::msSince;

struct Pair {
    UniqueFd a, b;
};

Pair socketPair() {
    int fds[2] = {-1, -1};
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
    return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

TEST(StreamSocket, ReceiveTellsNothingYetFromBytesFromTheEnd) {
    Pair p = socketPair();
    char buffer[8] = {};
    EXPECT_EQ(receiveSome(p.a.get(), buffer, sizeof buffer), kSocketWouldBlock);
    EXPECT_EQ(sendSome(p.b.get(), "abc", 3), 3);
    EXPECT_EQ(bytesWaiting(p.a.get()), 3);
    EXPECT_EQ(receiveSome(p.a.get(), buffer, sizeof buffer), 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    shutdownSending(p.b.get());
    EXPECT_EQ(receiveSome(p.a.get(), buffer, sizeof buffer), 0);
    // The other way still works after one side ended its sending.
    EXPECT_EQ(sendSome(p.a.get(), "x", 1), 1);
    EXPECT_EQ(receiveSome(p.b.get(), buffer, 1), 1);
}

TEST(StreamSocket, AFullSocketTakesNothingAndAGonePeerFailsWithoutTheSignal) {
    Pair p = socketPair();
    const std::string block(65536, 'x');
    long sent = 0;
    for (int i = 0; i < 1000 && (sent = sendSome(p.a.get(), block.data(), block.size())) > 0; ++i) {
    }
    EXPECT_EQ(sent, 0);  // full: nothing taken, no error
    p.b.reset();
    // Without MSG_NOSIGNAL this would end the test program with SIGPIPE.
    EXPECT_EQ(sendSome(p.a.get(), "x", 1), kSocketFailed);
    EXPECT_EQ(errno, EPIPE);
}

// A socket with small buffers, so a write waits for its reader many times.
Pair smallPair() {
    Pair p = socketPair();
    setLocalSocketBuffers(p.a.get(), 4096);
    setLocalSocketBuffers(p.b.get(), 4096);
    return p;
}

TEST(StreamSocket, AnIdleLimitCutsOffAStalledReaderButNotASlowOne) {
    constexpr int kLimitMs = 1500;
    constexpr int kStepMs = 300;
    const FdLimits limits{.limitMs = kLimitMs, .socket = true, .idleStepMs = kStepMs};
    {
        // Nobody reads: the write ends once its waits have used up the limit.
        Pair p = smallPair();
        const auto start = Clock::now();
        EXPECT_EQ(writeAll(p.a.get(), std::string(1 << 20, 'x'), limits), FdResult::TimedOut);
        EXPECT_GE(msSince(start), kLimitMs - 50);
        EXPECT_LT(msSince(start), 20000);
    }
    {
        // A reader that keeps taking a little: the write goes on well past the limit and
        // delivers every byte.
        Pair p = smallPair();
        const std::string sent(200 * 1024, 'y');
        std::string received;
        std::thread reader([&] {
            char piece[1024];
            while (received.size() < sent.size()) {
                if (waitReadable(p.b.get(), 30000) != FdResult::Done) break;
                long got = receiveSome(p.b.get(), piece, sizeof piece);
                if (got <= 0 && got != kSocketWouldBlock) break;
                if (got > 0) received.append(piece, static_cast<size_t>(got));
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        const auto start = Clock::now();
        EXPECT_EQ(writeAll(p.a.get(), sent, limits), FdResult::Done);
        const long took = msSince(start);
        reader.join();
        EXPECT_GT(took, kLimitMs);  // so a limit over the whole call would have ended it
        EXPECT_EQ(received.size(), sent.size());
    }
}

TEST(StreamSocket, AWriteWithAnIdleLimitEndsAtTheStop) {
    Pair p = smallPair();
    Event stop;
    stop.set();
    const auto start = Clock::now();
    EXPECT_EQ(writeAll(p.a.get(), std::string(1 << 20, 'z'),
                       {.stop = &stop, .limitMs = 60000, .socket = true, .idleStepMs = 200}),
              FdResult::Stopped);
    EXPECT_LT(msSince(start), 20000);
    // What went before the socket was full arrives whole and in order.
    std::string received;
    char piece[4096];
    long got = 0;
    while ((got = receiveSome(p.b.get(), piece, sizeof piece)) > 0)
        received.append(piece, static_cast<size_t>(got));
    EXPECT_FALSE(received.empty());
    EXPECT_EQ(received, std::string(received.size(), 'z'));
}

}  // namespace
}  // namespace aircaster
