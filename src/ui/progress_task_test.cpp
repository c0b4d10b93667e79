/*
 * Drives runWithProgress() with small tasks and checks what the task, its window and the owner go
 * through. run() blocks the test, so clicks and keys are queued on single-shot timers and arrive
 * when the task next handles events. The window is inspected from inside the task, because it is
 * deleted by the time runWithProgress() returns.
 */
#include "ui/progress_task.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <chrono>

#include "platform/event.h"
#include "ui/ui_test_support.h"

namespace aircaster {
namespace {

using Clock = std::chrono::steady_clock;

// A task that pumps until it is cancelled or has pumped `steps` times.
class PumpingTask : public ProgressTask {
public:
    explicit PumpingTask(int steps) : ProgressTask("Adding files..."), steps_(steps) {}
    // Called once inside run(), when the window already exists and can be inspected or given
    // timers.
    std::function<void(PumpingTask&)> atStart;
    // Counts full rounds; the pump that reports the cancel is not included.
    int pumps = 0;

    TaskResult run() override {
        if (atStart) atStart(*this);
        for (; pumps < steps_; ++pumps) {
            if (pumpMessages()) return TaskResult::Cancelled;
            // qWait() handles events too, so Escape may arrive here; the next pumpMessages() then
            // finds no window and reports the cancel.
            QTest::qWait(5);
        }
        return TaskResult::Done;
    }

private:
    int steps_;
};

TEST(ProgressTask, EscapeCancelsAtTheNextPumpAndTheOwnerIsEnabledAgain) {
    QWidget owner;
    owner.show();
    // 10000 rounds of 5 ms take 50 s or more, so a key press after 50 ms comes long before the
    // loop would end by itself.
    PumpingTask task(10000);
    bool ownerDisabled = false;
    task.atStart = [&](PumpingTask& t) {
        ownerDisabled = !owner.isEnabled();
        ASSERT_NE(t.window(), nullptr);
        EXPECT_TRUE(t.window()->isVisible());
        EXPECT_EQ(t.window()->windowTitle(), "Adding files...");
        // The window is the timer's context, so no key is sent once it has been deleted.
        QTimer::singleShot(50, t.window(), [&t] { QTest::keyClick(t.window(), Qt::Key_Escape); });
    };
    const auto result = runWithProgress(task, &owner);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, TaskResult::Cancelled);
    EXPECT_TRUE(ownerDisabled);
    EXPECT_TRUE(owner.isEnabled());
    EXPECT_LT(task.pumps, 10000);
    EXPECT_EQ(task.window(), nullptr);
    // Lines and bar are ignored once the window is gone.
    task.setLine(0, "late");
    task.setProgress(0.5);
}

TEST(ProgressTask, CancelButtonCancelsToo) {
    PumpingTask task(10000);
    task.atStart = [](PumpingTask& t) {
        QWidget* cancel = test::find(t.window(), "cancel");
        QTimer::singleShot(30, cancel, [cancel] { test::click(cancel); });
    };
    // Without an owner nothing is disabled or centred, but the cancel takes the same path.
    EXPECT_EQ(runWithProgress(task, nullptr), TaskResult::Cancelled);
}

TEST(ProgressTask, LinesAndBarShowWhatTheTaskSets) {
    const auto result = runWithProgress(
        "Decoding",
        [](ProgressPump& pump) {
            // The pump handed to the function is the task itself, so the cast gives access to its
            // window.
            auto& task = static_cast<ProgressTask&>(pump);
            pump.setLine(0, "Converting file");
            pump.setLine(1, "song.wav");
            pump.setLine(2, "ignored");
            pump.setProgress(0.42);
            ProgressWindow* window = task.window();
            EXPECT_EQ(test::find<QLabel>(window, "progressLine0")->text(), "Converting file");
            EXPECT_EQ(test::find<QLabel>(window, "progressLine1")->text(), "song.wav");
            EXPECT_EQ(test::find<QProgressBar>(window, "progressBar")->value(), 42);
            // 3.0 is clamped to 1.0, which fills all 100 steps of the bar.
            pump.setProgress(3.0);
            EXPECT_EQ(test::find<QProgressBar>(window, "progressBar")->value(), 100);
            return TaskResult::Done;
        },
        nullptr);
    EXPECT_EQ(result, TaskResult::Done);
}

TEST(ProgressTask, WaitsEndBySignalTimeOrCancel) {
    Event event;
    runWithProgress(
        "Waiting",
        [&](ProgressPump& pump) {
            auto& task = static_cast<ProgressTask&>(pump);
            // Time alone.
            auto start = Clock::now();
            // A wait for time alone reports Done when the time is up, while a wait for a handle
            // reports TimedOut.
            EXPECT_EQ(pump.waitWithMessages(60), PumpWait::Done);
            // The limit is below the 60 ms asked for, since Qt's coarse timers may fire up to 5
            // percent early.
            EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(55));
            // The handle, not signalled, then signalled meanwhile, then already signalled.
            EXPECT_EQ(pump.waitForHandleWithMessages(event.fd(), 40), PumpWait::TimedOut);
            QTimer::singleShot(20, [&] { event.set(); });
            start = Clock::now();
            EXPECT_EQ(pump.waitForHandleWithMessages(event.fd(), 5000), PumpWait::Done);
            // Staying well under the 5000 ms timeout shows that the signal ended the wait.
            EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(4000));
            // The event stays signalled until reset(), so the check made before the loop finds it
            // even with no time to wait.
            EXPECT_EQ(pump.waitForHandleWithMessages(event.fd(), 0), PumpWait::Done);
            // Without this the next wait would return Done at once, before the click.
            event.reset();
            // A cancel during the wait ends it.
            QWidget* cancel = test::find(task.window(), "cancel");
            QTimer::singleShot(20, cancel, [cancel] { test::click(cancel); });
            start = Clock::now();
            EXPECT_EQ(pump.waitForHandleWithMessages(event.fd(), 5000), PumpWait::Cancelled);
            EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(4000));
            // A cancel lasts: later waits and pumps report it as well.
            EXPECT_EQ(pump.waitWithMessages(10), PumpWait::Cancelled);
            EXPECT_TRUE(pump.pumpMessages());
            return TaskResult::Cancelled;
        },
        nullptr);
}

TEST(ProgressTask, ATaskThatAlreadyHasAWindowRunsNothing) {
    bool innerRan = false;
    // With zero steps the loop is skipped and run() returns Done right after atStart.
    PumpingTask task(0);
    task.atStart = [&](PumpingTask& t) {
        struct Inner : ProgressTask {
            explicit Inner(bool& ran) : ProgressTask("inner"), ran_(ran) {}
            TaskResult run() override { return ran_ = true, TaskResult::Done; }
            bool& ran_;
        };
        // The task's own window is still open, so a second run of it is refused, while a different
        // task may run nested inside it.
        EXPECT_FALSE(runWithProgress(t, nullptr).has_value());
        Inner inner(innerRan);
        EXPECT_EQ(runWithProgress(inner, nullptr), TaskResult::Done);
    };
    EXPECT_EQ(runWithProgress(task, nullptr), TaskResult::Done);
    EXPECT_TRUE(innerRan);
}

TEST(ProgressTask, WarningsAreBoxesOwnedByTheProgressWindow) {
    // Has to exist before the run, since the box opens inside it.
    test::BoxAnswerer answerer({QMessageBox::Ok});
    QWidget* window = nullptr;
    runWithProgress(
        "Adding files...",
        [&](ProgressPump& pump) {
            window = static_cast<ProgressTask&>(pump).window();
            pump.messageBox().showWarning("Error", "Unable to open file");
            return TaskResult::Failed;
        },
        nullptr);
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen()[0].title, "Error");
    EXPECT_EQ(answerer.seen()[0].text, "Unable to open file");
    EXPECT_EQ(answerer.seen()[0].icon, QMessageBox::Warning);
    // Only the addresses are compared; the window has been deleted by now, so the pointer must not
    // be followed.
    EXPECT_EQ(answerer.seen()[0].parent, window);
}

}  // namespace
}  // namespace aircaster
