/*
 * Runs the socket primitives over a connected pair of sockets: the code under test uses end a,
 * while the test plays the peer on end b by writing, closing or staying silent. Time limits are
 * checked as ranges, with a little slack below for rounding and more above for a busy machine. The
 * last test runs each kind of wait on a worker thread and stops it from outside; the others pass
 * an idle thread object just to satisfy the signature.
 */
#include "web/socket_io.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "testing/threads.h"
#include "web/web_test_support.h"

namespace aircaster {
namespace {

using testing::BodyThread;
using testing::fillSendBuffer;
using testing::msSince;
using testing::SocketPair;
using testing::waitUntilSleeping;
using testing::writeAll;
using Clock = std::chrono::steady_clock;

TEST(SocketIo, ReadLineKeepsTheFirst259CharactersOfALongLine) {
    SocketPair pair;
    BodyThread caller;
    std::string longLine(300, 'x');
    longLine[0] = 'A';
    // Of the 300 characters 41 are dropped, yet they must be read up to the line feed, or the
    // second readLine would return the rest of this line instead of "next".
    ASSERT_TRUE(writeAll(pair.b.get(), longLine + "\r\nnext\n"));
    char line[kLineBufferSize];
    EXPECT_EQ(readLine(caller, pair.a.get(), line), IoResult::Done);
    EXPECT_EQ(std::string(line), longLine.substr(0, 259));
    EXPECT_EQ(readLine(caller, pair.a.get(), line), IoResult::Done);
    EXPECT_STREQ(line, "next");
}

TEST(SocketIo, ReadLineFailsWhenThePeerClosesMidLine) {
    SocketPair pair;
    BodyThread caller;
    ASSERT_TRUE(writeAll(pair.b.get(), "GET / HT"));
    // The eight bytes already sent can still be read; only after them does the socket turn
    // readable with nothing waiting, which readLine reports as a failure.
    pair.b.reset();
    char line[kLineBufferSize];
    EXPECT_EQ(readLine(caller, pair.a.get(), line), IoResult::Failed);
    EXPECT_STREQ(line, "GET / HT");  // NUL-terminated even so
}

TEST(SocketIo, WaitReadableGivesUpAfterThreeSeconds) {
    SocketPair pair;
    BodyThread caller;
    auto start = Clock::now();
    EXPECT_EQ(waitReadable(caller, pair.a.get()), IoResult::Failed);
    long long ms = msSince(start);
    // Ten steps of 300 ms make the three seconds.
    EXPECT_GE(ms, 2900);
    EXPECT_LT(ms, 3600);
}

// A deadline bounds the whole read, however the bytes trickle in.
TEST(SocketIo, ReadLineAndRecvExactGiveUpAtTheirDeadline) {
    for (bool line : {true, false}) {
        SocketPair pair;
        BodyThread caller;
        std::atomic<bool> done{false};
        std::thread trickle([&] {
            // A read without a deadline would wait on, and end 3 s after the trickle stops.
            auto begun = Clock::now();
            // The time limit ends the thread even if the read under test outlasts its deadline.
            while (!done && msSince(begun) < 2500) {
                // The trickle holds no line feed, and one byte every 50 ms for 2.5 s is about 50
                // bytes, far short of the 1000 wanted. Neither read can therefore finish, and only
                // the deadline ends it in time.
                writeAll(pair.b.get(), "x", 100);
                testing::pace(50);
            }
        });
        auto start = Clock::now();
        Deadline deadline = start + std::chrono::milliseconds(700);
        char text[kLineBufferSize];
        uint8_t body[1000];
        IoResult r = line ? readLine(caller, pair.a.get(), text, deadline)
                          : recvExact(caller, pair.a.get(), body, 5000, deadline);
        long long ms = msSince(start);
        // Set before the join, or the join would wait for the trickle to run its full time.
        done = true;
        trickle.join();
        EXPECT_EQ(r, IoResult::Failed) << line;
        EXPECT_GE(ms, 650) << line;
        // Well below the 2500 ms at which the trickle stops by itself, so a read that ignored its
        // deadline would show.
        EXPECT_LT(ms, 1300) << line;
    }
}

TEST(SocketIo, SendAllToAPeerThatTakesNothingFailsAfterItsBudget) {
    SocketPair pair;
    BodyThread caller;
    // With the buffer already full, the send has to wait from its first byte.
    fillSendBuffer(pair.a.get());
    std::string data(8192, 'd');
    auto start = Clock::now();
    EXPECT_EQ(sendAll(caller, pair.a.get(), data, 600), IoResult::Failed);
    long long ms = msSince(start);
    EXPECT_GE(ms, 550);
    EXPECT_LT(ms, 1200);
}

TEST(SocketIo, SendAllDeliversEveryByteInOrder) {
    SocketPair pair;
    BodyThread caller;
    std::string data;
    // The pattern repeats every 26 bytes and a 1024-byte piece is no multiple of that, so a lost
    // or repeated piece would shift the letters after it.
    for (int i = 0; i < 300000; ++i) data += static_cast<char>('a' + i % 26);
    std::string received;
    // Reads alongside the send, which could otherwise run out of buffer room and use up its budget
    // waiting.
    std::thread reader([&] { received = testing::readToEnd(pair.b.get(), 5000); });
    EXPECT_EQ(sendAll(caller, pair.a.get(), data, 2000), IoResult::Done);
    // Closing the sender's end gives the reader its end of data.
    pair.a.reset();
    reader.join();
    EXPECT_EQ(received, data);
    EXPECT_EQ(sendAll(caller, -1, std::string_view(), 100), IoResult::Done);  // nothing to send
}

TEST(SocketIo, SendAllToAClosedPeerFails) {
    SocketPair pair;
    BodyThread caller;
    pair.b.reset();
    EXPECT_EQ(sendAll(caller, pair.a.get(), "data", 1000), IoResult::Failed);
}

TEST(SocketIo, RecvSomeAndRecvExact) {
    SocketPair pair;
    BodyThread caller;
    uint8_t buffer[16];
    // A value other than zero, to show that recvSome clears the count even when it fails.
    size_t got = 99;
    auto start = Clock::now();
    EXPECT_EQ(recvSome(caller, pair.a.get(), buffer, 400, got), IoResult::Failed);
    EXPECT_EQ(got, 0u);
    EXPECT_GE(msSince(start), 350);
    EXPECT_EQ(recvSome(caller, -1, buffer, 400, got), IoResult::Failed);
    EXPECT_EQ(recvSome(caller, pair.a.get(), std::span<uint8_t>(), 400, got), IoResult::Done);

    // The pause between the two writes makes recvExact join 4 and 6 bytes from separate receives.
    std::thread writer([&] {
        writeAll(pair.b.get(), "0123");
        testing::pace(100);
        writeAll(pair.b.get(), "456789");
    });
    EXPECT_EQ(recvExact(caller, pair.a.get(), std::span<uint8_t>(buffer, 10), 1000),
              IoResult::Done);
    writer.join();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 10), "0123456789");
    pair.b.reset();
    EXPECT_EQ(recvExact(caller, pair.a.get(), std::span<uint8_t>(buffer, 1), 1000),
              IoResult::Failed);
}

// Each wait of the primitives wakes as soon as the thread is asked to stop. The stop comes
// while the worker sleeps in its first wait; the wait's step timer cannot run out before
// the step (200 ms, 300 ms for a readable wait) has passed since the call began, so a call
// that returns sooner was woken by the stop. A machine too busy to show it on one try gets
// another; a wait that does not watch the stop never shows it.
TEST(SocketIo, EveryWaitEndsAtOnceOnStop) {
    enum Op { ReadLine, SendAll, RecvSome, WaitReadable };
    for (Op op : {ReadLine, SendAll, RecvSome, WaitReadable}) {
        const long stepMs =
            op == ReadLine || op == WaitReadable ? kReadableStepMs : kSocketWaitStepMs;
        long quickest = -1;
        // Stops at the first attempt quicker than one step; -1 means nothing has been measured
        // yet.
        for (int attempt = 0; attempt < 10 && (quickest < 0 || quickest >= stepMs); ++attempt) {
            SocketPair pair;
            // A send waits only when the buffer is full, while the reads wait by themselves
            // because the peer sends nothing.
            if (op == SendAll) fillSendBuffer(pair.a.get());
            // Starts as Done, so the Stopped expected below can only come from the call.
            std::atomic<IoResult> result{IoResult::Done};
            std::atomic<int> tid{0};
            Clock::time_point began, ended;
            BodyThread worker([&](const WorkerThread& self) {
                char line[kLineBufferSize];
                uint8_t buffer[8];
                size_t got = 0;
                std::string data(65536, 'x');
                began = Clock::now();
                // Published after the start time is taken; a nonzero value tells the test that the
                // worker is about to make its call.
                tid = testing::currentThreadId();
                switch (op) {
                    case ReadLine:
                        result = readLine(self, pair.a.get(), line);
                        break;
                    case SendAll:
                        // A budget far beyond the test's step limit, so that running out of it
                        // cannot pass for a quick stop.
                        result = sendAll(self, pair.a.get(), data, 20000);
                        break;
                    case RecvSome:
                        result = recvSome(self, pair.a.get(), buffer, 20000, got);
                        break;
                    case WaitReadable:
                        result = waitReadable(self, pair.a.get());
                        break;
                }
                ended = Clock::now();
            });
            worker.start(0);
            testing::waitUntil([&] { return tid.load() != 0; }, 10000, 1);
            // Stopping earlier could be caught by the check at the start of a call, which would
            // prove nothing about the wait itself.
            EXPECT_TRUE(waitUntilSleeping(tid.load(), 10000)) << "op " << op;
            worker.stop(20000);
            EXPECT_EQ(result.load(), IoResult::Stopped) << "op " << op;
            long ms = std::chrono::duration_cast<std::chrono::milliseconds>(ended - began).count();
            // The minimum is kept because one quick return is proof enough, while slow ones may
            // just be a busy machine.
            if (quickest < 0 || ms < quickest) quickest = ms;
        }
        EXPECT_LT(quickest, stepMs) << "op " << op << ": the stop never cut a wait short";
    }
}

}  // namespace
}  // namespace aircaster
