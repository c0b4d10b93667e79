#include "ui/end_signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <thread>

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
    int wake[2];
    if (pipe(wake) != 0) std::_Exit(4);
    std::thread other([read = wake[0]] {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_UNBLOCK, &all, nullptr);
        // Woken every 100 ms: a thread sanitizer hands a signal to its handler only as the
        // thread comes back from a call, never while it sleeps in one.
        pollfd wait{read, POLLIN, 0};
        while (poll(&wait, 1, 100) <= 0) {
        }
    });
    other.detach();
    EndSignals ends;
    ends.watch();
    ExitWatch window;
    if (windowFirst) ends.setWindow(&window);
    kill(getpid(), signal);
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
