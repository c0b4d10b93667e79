#include "ui/end_signals.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <csignal>
#include <cstdlib>
#include <functional>

#include "testing/threads.h"
#include "ui/main_window.h"

namespace aircaster {
namespace {

constexpr int kLimitMs = 30000;

// Ends the process with 0 at the exit request.
class ExitWatch : public QWidget {
protected:
    bool event(QEvent* event) override {
        if (event->type() == exitRequestEventType()) std::_Exit(0);
        return QWidget::event(event);
    }
};

void turnEventsUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < kLimitMs) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
}

// In a process of its own: a thread that does not block SIGTERM (as one started before the
// signals were taken), then the signals taken, then a SIGTERM to the process, which the
// system can only give to that thread. Exits 0 at the exit request, 3 without it.
[[noreturn]] void signalTheProcess(int signal, bool windowFirst) {
    if (!testing::startThreadTakingSignals()) std::_Exit(4);
    EndSignals ends;
    ends.watch();
    ExitWatch window;
    if (windowFirst) ends.setWindow(&window);
    testing::signalThisProcess(signal);
    if (!windowFirst) {
        turnEventsUntil([&] { return ends.exitPending(); });
        ends.setWindow(&window);
    }
    turnEventsUntil([] { return false; });
    std::_Exit(3);
}

// Whichever thread the system gives an end signal to, it becomes the main window's exit
// request, also when it came before the window.
TEST(EndSignalsDeathTest, AnEndSignalTakenByAnotherThreadBecomesTheExitRequest) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        int signal;
        bool windowFirst;
    };
    for (const Case& c :
         {Case{SIGTERM, true}, Case{SIGINT, true}, Case{SIGHUP, true}, Case{SIGTERM, false}}) {
        SCOPED_TRACE(c.signal);
        EXPECT_EXIT(signalTheProcess(c.signal, c.windowFirst), ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
}  // namespace aircaster
