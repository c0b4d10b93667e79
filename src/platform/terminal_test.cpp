/*
 * Checks the Ctrl+C catch by raising SIGINT in the test process itself, and the terminal queries
 * on a pipe. The test's own handler is installed first, so that its return can be seen once the
 * catch is gone.
 */
#include "platform/terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/fd_io.h"

namespace aircaster {
namespace {

// Does nothing: only its address matters, as proof of which handler is installed.
void countingHandler(int) {}

TEST(InterruptCatch, CtrlCMarksAndWakesThenThePreviousHandlingComesBack) {
    struct sigaction mine {};
    mine.sa_handler = countingHandler;
    sigemptyset(&mine.sa_mask);
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGINT, &mine, &before), 0);
    {
        InterruptCatch interrupt;
        EXPECT_FALSE(interrupt.caught());
        ASSERT_GE(interrupt.wakeFd(), 0);
        EXPECT_EQ(waitReadable(interrupt.wakeFd(), 0), FdResult::TimedOut);
        // raise returns after the handler has run in this thread, so the mark can be checked at
        // once.
        ASSERT_EQ(raise(SIGINT), 0);
        EXPECT_TRUE(interrupt.caught());
        EXPECT_EQ(waitReadable(interrupt.wakeFd(), 10000), FdResult::Done);
        interrupt.drain();
        EXPECT_EQ(waitReadable(interrupt.wakeFd(), 0), FdResult::TimedOut);
        // A second Ctrl+C would end the program: the handler has stepped aside.
        struct sigaction now {};
        ASSERT_EQ(sigaction(SIGINT, nullptr, &now), 0);
        EXPECT_EQ(now.sa_handler, SIG_DFL);
    }
    struct sigaction after {};
    // One call puts back the handling from before the test and fetches what the catch had left.
    ASSERT_EQ(sigaction(SIGINT, &before, &after), 0);
    EXPECT_EQ(after.sa_handler, &countingHandler);
}

TEST(Terminal, APipeIsNoTerminalAndHasNoWidth) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    EXPECT_FALSE(isTerminal(fds[0]));
    EXPECT_EQ(terminalColumns(fds[1]), 0);
    close(fds[0]);
    close(fds[1]);
    EXPECT_FALSE(isTerminal(-1));
}

}  // namespace
}  // namespace aircaster
