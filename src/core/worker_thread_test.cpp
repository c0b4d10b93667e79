#include "core/worker_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "core/worker_list.h"

#include "testing/temp_folder.h"
#include "testing/threads.h"
#include "testing/wait_until.h"

namespace aircaster {
namespace {

using testing::Clock;
using testing::msSince;
using namespace std::chrono_literals;

// A worker whose body waits for stop, or returns after `lifeMs`, or ignores stop for
// `stubbornMs`; it counts how many of its bodies run at once.
class TestWorker : public WorkerThread {
public:
    explicit TestWorker(int lifeMs = -1, int stubbornMs = 0)
        : lifeMs_(lifeMs), stubbornMs_(stubbornMs) {}

    std::atomic<int> starts{0};
    std::atomic<int> concurrent{0};
    std::atomic<int> maxConcurrent{0};
    std::atomic<int> finishedBodies{0};
    std::atomic<int> niceInBody{-100};
    Event bodyStarted;  // set once the body has measured its nice value

protected:
    void run() override {
        ++starts;
        int now = ++concurrent;
        if (now > maxConcurrent) maxConcurrent = now;
        errno = 0;
        niceInBody = testing::currentThreadNiceValue();
        bodyStarted.set();
        if (stubbornMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(stubbornMs_));
        waitForObjectOrStop(stopEvent(), lifeMs_);
        --concurrent;
        ++finishedBodies;  // touches the object after its stop limit ran out
    }
    const char* threadName() const override { return "test worker"; }

private:
    int lifeMs_;
    int stubbornMs_;
};

TEST(WorkerThread, StartWhileRunningStartsNoSecondThread) {
    Joined<TestWorker> w;
    w.start(kPriorityNormal);
    ASSERT_EQ(waitForEvent(w.bodyStarted, 5000), EventWait::First) << "the body never ran";
    w.start(kPriorityNormal);
    // Stopped, the worker has no thread left that could still make a second start.
    w.stop(5000);
    EXPECT_FALSE(w.threadHeld());
    EXPECT_EQ(w.starts, 1);
}

TEST(WorkerThread, StartAfterTheBodyReturnedStartsAFreshThreadAtOnce) {
    Joined<TestWorker> w(10);
    w.start(kPriorityNormal);
    ASSERT_TRUE(testing::waitUntil([&] { return w.finishedBodies == 1 && !w.running(); }));
    auto start = Clock::now();
    w.start(kPriorityNormal);
    EXPECT_LT(msSince(start), 500);
    EXPECT_TRUE(testing::waitUntil([&] { return w.starts == 2; })) << w.starts;
}

TEST(WorkerThread, StopOfANeverStartedWorkerReturnsAtOnce) {
    Joined<TestWorker> w;
    auto start = Clock::now();
    w.stop(5000);
    EXPECT_LT(msSince(start), 50);
    EXPECT_FALSE(w.shouldStop());  // nothing was held, so nothing was signalled
}

TEST(WorkerThread, StopSignalsEvenAfterTheBodyReturnedAndStaysSignalledUntilStart) {
    Joined<TestWorker> w(1);
    w.start(kPriorityNormal);
    ASSERT_TRUE(testing::waitUntil([&] { return w.finishedBodies == 1; }));
    w.stop(5000);
    EXPECT_TRUE(w.shouldStop());
    EXPECT_TRUE(w.shouldStop());
    w.start(kPriorityNormal);
    EXPECT_FALSE(w.shouldStop());
    w.stop(5000);
}

TEST(WorkerThread, StopWakesAWaitingBodyAtOnce) {
    Joined<TestWorker> w;
    w.start(kPriorityLowest);
    ASSERT_EQ(waitForEvent(w.bodyStarted, 5000), EventWait::First) << "the body never ran";
    auto start = Clock::now();
    w.stop(5000);
    EXPECT_LT(msSince(start), 500);
    EXPECT_FALSE(w.threadHeld());
}

TEST(WorkerThread, WaitForObjectOrStopPrefersTheObject) {
    struct Waiter : WorkerThread {
        void run() override {}
    };
    Joined<Waiter> w;
    Event object;
    EXPECT_EQ(w.waitForObjectOrStop(object, 0), WaitResult::TimedOut);
    object.set();
    EXPECT_EQ(w.waitForObjectOrStop(object, 0), WaitResult::Ready);
}

TEST(WorkerThread, LowestPriorityIsANicerThread) {
    Joined<TestWorker> w;
    w.start(kPriorityLowest);
    ASSERT_EQ(waitForEvent(w.bodyStarted, 5000), EventWait::First) << "the body never ran";
    errno = 0;
    int base = testing::processNiceValue();
    EXPECT_GT(w.niceInBody.load(), base);
    w.stop(5000);
}

TEST(WorkerThread, AnAbandonedBodyNeverRunsOnAFreedObjectOrBesideASecondBody) {
    // The body ignores its stop for 1.5 s: stop gives up after 50 ms, the restart waits its
    // 1000 ms and then for the old body to end, so two bodies never run at once.
    auto w = makeWorker<TestWorker>(-1, 1500);
    w->start(kPriorityNormal);
    ASSERT_EQ(waitForEvent(w->bodyStarted, 5000), EventWait::First) << "the body never ran";
    w->stop(50);
    EXPECT_TRUE(w->threadHeld());
    EXPECT_FALSE(w->running());
    auto start = Clock::now();
    w->start(kPriorityNormal);
    EXPECT_GE(msSince(start), 1300);
    EXPECT_EQ(w->maxConcurrent, 1);
    EXPECT_EQ(w->finishedBodies, 1);
    // Destruction of an abandoned worker waits for its body (ASan would see a use after free).
    w->stop(50);
    start = Clock::now();
    w.reset();
    EXPECT_GE(msSince(start), 1000);
}

// A body that goes on using its own class's fields for a while after its stop, within the
// stop limit. A worker class declares no destructor of its own: destroying the object must
// still wait for the body before those fields go (ASan reports a use after free otherwise).
class SlowToStop : public WorkerThread {
public:
    SlowToStop(std::atomic<int>& started, std::atomic<int>& finished)
        : started_(started), finished_(finished) {}

protected:
    void run() override {
        ++started_;
        waitForObjectOrStop(stopEvent(), -1);
        std::this_thread::sleep_for(300ms);
        for (int& v : values_) ++v;
        ++finished_;
    }

private:
    std::vector<int> values_ = std::vector<int>(4096, 0);
    std::atomic<int>& started_;
    std::atomic<int>& finished_;
};

TEST(WorkerThread, DestructionWaitsForASlowBodyBeforeTheFieldsItUsesGo) {
    std::atomic<int> started{0}, finished{0};
    {
        Joined<SlowToStop> byValue(started, finished);
        byValue.start(kPriorityNormal);
        auto onHeap = makeWorker<SlowToStop>(started, finished);
        onHeap->start(kPriorityNormal);
        std::unique_ptr<WorkerThread> asBase = makeWorker<SlowToStop>(started, finished);
        asBase->start(kPriorityNormal);
        ASSERT_TRUE(testing::waitUntil([&] { return started == 3; }));
    }
    EXPECT_EQ(finished, 3);
}

class ListMember : public DetachedWorker {
public:
    ListMember(int lifeMs, int stopDelayMs, std::atomic<int>& destroyed, int destroyDelayMs = 0)
        : lifeMs_(lifeMs),
          stopDelayMs_(stopDelayMs),
          destroyDelayMs_(destroyDelayMs),
          destroyed_(destroyed) {}
    ~ListMember() override {
        std::this_thread::sleep_for(std::chrono::milliseconds(destroyDelayMs_));
        ++destroyed_;
    }

protected:
    void run() override {
        Event never;
        if (waitForObjectOrStop(never, lifeMs_) == WaitResult::Stopped && stopDelayMs_ > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(stopDelayMs_));
        }
    }

private:
    int lifeMs_;
    int stopDelayMs_;
    int destroyDelayMs_;
    std::atomic<int>& destroyed_;
};

TEST(WorkerList, AMemberThatEndsByItselfUnlinksAndDestroysItself) {
    std::atomic<int> destroyed{0};
    WorkerList list;
    for (int i = 0; i < 5; ++i) list.addAndStart(makeWorker<ListMember>(10, 0, destroyed));
    EXPECT_TRUE(testing::waitUntil([&] { return destroyed == 5; }, 1000, 10)) << destroyed;
    EXPECT_EQ(list.count(), 0);
    auto start = Clock::now();
    list.stopAll();
    EXPECT_LT(msSince(start), 50);
}

TEST(WorkerList, StopAllSignalsEveryMemberBeforeWaiting) {
    // Each member needs 200 ms after its stop: signalled together, they end in about 200 ms.
    std::atomic<int> destroyed{0};
    WorkerList list;
    constexpr int kMembers = 10;
    for (int i = 0; i < kMembers; ++i) list.addAndStart(makeWorker<ListMember>(-1, 200, destroyed));
    auto start = Clock::now();
    list.stopAll();
    long took = msSince(start);
    EXPECT_EQ(destroyed, kMembers);
    EXPECT_GE(took, 190);
    EXPECT_LT(took, 900);
}

TEST(WorkerList, StopAllWaitsForAMemberStillDestroyingItself) {
    // The first member ends at its stop and takes 300 ms to destroy itself on its own thread,
    // while stopAll is still waiting for the second, which needs 200 ms after its stop.
    std::atomic<int> destroyed{0};
    {
        WorkerList list;
        list.addAndStart(makeWorker<ListMember>(-1, 0, destroyed, 300));
        list.addAndStart(makeWorker<ListMember>(-1, 200, destroyed));
        list.stopAll();
        EXPECT_EQ(destroyed, 2);
    }
    EXPECT_EQ(destroyed, 2);
}

TEST(WorkerList, AMemberThatEndsAtOnceNeverFreesItselfDuringItsStart) {
    std::atomic<int> destroyed{0};
    WorkerList list;
    constexpr int kMembers = 300;
    for (int i = 0; i < kMembers; ++i) list.addAndStart(makeWorker<ListMember>(0, 0, destroyed));
    EXPECT_TRUE(testing::waitUntil([&] { return destroyed == kMembers; }, 3000, 10)) << destroyed;
}

TEST(WorkerList, MembersEndingWhileStopAllRunsAreDestroyedOnce) {
    std::atomic<int> destroyed{0};
    {
        WorkerList list;
        for (int round = 0; round < 50; ++round) {
            for (int i = 0; i < 4; ++i)
                list.addAndStart(makeWorker<ListMember>(round % 3, 0, destroyed));
            list.stopAll();
        }
    }
    EXPECT_EQ(destroyed, 200);
}

}  // namespace
}  // namespace aircaster
