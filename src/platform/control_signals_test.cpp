#include "platform/control_signals.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <thread>

#include "platform/fd_io.h"

namespace aircaster {
namespace {

// Each test runs in a process of its own, so the blocked signals and handlers stay there.
TEST(ControlSignals, EachSignalIsReadAsWhatItAsksFor) {
    ControlSignalReader reader(true);
    ASSERT_TRUE(reader.valid());
    EXPECT_EQ(reader.take(), std::nullopt) << "nothing is pending yet";
    struct Case {
        int signal;
        ControlSignal expected;
    };
    for (const Case c : {Case{SIGHUP, ControlSignal::Restart}, Case{SIGTERM, ControlSignal::End},
                         Case{SIGINT, ControlSignal::End}}) {
        SCOPED_TRACE(c.signal);
        ASSERT_EQ(pthread_kill(pthread_self(), c.signal), 0);
        EXPECT_EQ(waitReadable(reader.fd(), 10000), FdResult::Done);
        EXPECT_EQ(reader.take(), c.expected);
        EXPECT_EQ(reader.take(), std::nullopt);
    }
    unblockControlSignals();
}

TEST(ControlSignals, ASignalTakenByAnotherThreadIsHandedOn) {
    ControlSignalReader reader(true);
    ASSERT_TRUE(reader.valid());
    reader.takeFromEveryThread();
    // A thread that lets the signals act, as one started before the mask was set does: by
    // default SIGTERM would end this test program.
    std::thread other([] {
        unblockControlSignals();
        pthread_kill(pthread_self(), SIGTERM);
    });
    other.join();
    EXPECT_EQ(waitReadable(reader.fd(), 10000), FdResult::Done);
    EXPECT_EQ(reader.take(), ControlSignal::End);
}

}  // namespace
}  // namespace aircaster
