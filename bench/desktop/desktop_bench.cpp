// Figures of the desktop window (see run_desktop_bench.py, which starts this program):
//   desktop_bench start   runs the program's own start (the desktop role of `aircaster`) and
//                         prints "first-paint NS" (CLOCK_MONOTONIC) at the main window's first
//                         paint; it then runs until SIGTERM, for the memory at rest.
//   desktop_bench burst N a window attached to a service in this process; a thread has the
//                         service log N lines; prints the main thread's longest stall during
//                         the burst and beside it the longest stall while idle.
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "core/activity_log.h"
#include "core/settings.h"
#include "shell/desktop_link.h"
#include "shell/desktop_role.h"
#include "shell/entry_point.h"
#include "shell/pipe_server.h"
#include "shell/startup_lock.h"
#include "ui/desktop_host.h"
#include "ui/desktop_start.h"
#include "ui/desktop_window.h"
#include "ui/log_view.h"
#include "ui/main_window.h"

namespace {

long long monotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// Prints the time of the first paint of a window titled "Aircaster" (not the splash).
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* target, QEvent* event) override {
        if (done_ || event->type() != QEvent::Paint) return false;
        auto* widget = dynamic_cast<QWidget*>(target);
        if (!widget || widget->window()->windowTitle() != "Aircaster") return false;
        done_ = true;
        std::printf("first-paint %lld\n", monotonicNs());
        std::fflush(stdout);
        return false;
    }

private:
    bool done_ = false;
};

FirstPaint* gFirstPaint = nullptr;

void installFirstPaint() {
    gFirstPaint = new FirstPaint;
    qApp->installEventFilter(gFirstPaint);
}

int runStart(char* program) {
    qAddPreRoutine(installFirstPaint);
    // The program's start with the window system linked in, not loaded as its module: the
    // same libraries are loaded, at exec instead of at the desktop start.
    aircaster::installDesktopRole();
    aircaster::setDesktopRunner([](const aircaster::StartDecision& decision) {
        return aircaster::runDesktopWindow(decision, &aircaster::releaseStartupLock);
    });
    char* argv[] = {program, nullptr};
    return aircaster::runEntryPoint(1, argv);
}

// The main thread's longest gap between two turns of a 1 ms timer over `ms`, while `during`
// runs on another thread (when given).
long longestStall(int ms, const std::function<void()>& during, std::atomic<bool>* finished) {
    QElapsedTimer clock;
    clock.start();
    long longest = 0;
    long last = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const long now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    tick.start(1);
    std::thread worker;
    if (during) worker = std::thread(during);
    while (clock.elapsed() < ms || (finished && !finished->load())) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    if (worker.joinable()) worker.join();
    return longest;
}

class NoHost : public aircaster::DesktopHost {
public:
    void confirmFirewall() override {}
    void startEngine() override {}
    void applySettings() override {}
    void stopEngine() override {}
    void stopService() override {}
    void showSettings(QWidget*) override {}
    void checkForUpdate(QWidget*) override {}
    void periodicChecks(QWidget*) override {}
    void mainWindowGone() override {}
};

int runBurst(int argc, char** argv, int lines) {
    using namespace aircaster;
    QApplication app(argc, argv);
    writeBool(setting::kInstalled, true);
    const std::string path = std::string(getenv("AIRCASTER_ROOT")) + "/bench.sock";
    Joined<PipeServer> server(path, [] {});
    if (!server.createPipeInstance()) return 1;
    server.start(kPriorityNormal);

    LogView view;
    NoHost host;
    DesktopWindow main(view, host);
    main.create(false);
    main.window()->resize(640, 420);
    Joined<DesktopLink> attached(path, &view);
    if (!attached.attach()) return 1;
    attached.startReading();
    QElapsedTimer wait;
    wait.start();
    while (server.attachedCount() < 1 && wait.elapsed() < 5000) QCoreApplication::processEvents();

    // The window's first paints and the splash settle first.
    longestStall(1000, {}, nullptr);
    const long idle = longestStall(1000, {}, nullptr);
    std::atomic<bool> arrived{false};
    const std::string last = "line " + std::to_string(lines - 1);
    QElapsedTimer burst;
    burst.start();
    long arrivedMs = -1;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        const auto entries = view.entries();
        if (!arrived && !entries.empty() && last == entries.back().message) {
            arrivedMs = burst.elapsed();
            arrived = true;
        }
    });
    check.start(1);
    const long busy = longestStall(
        200,
        [&] {
            char time[] = "12:00:00";
            for (int n = 0; n < lines; ++n) {
                server.forwardLogLine(time, "line " + std::to_string(n), n % 7 == 0);
            }
        },
        &arrived);
    std::printf("burst-lines %d\nburst-arrived-ms %ld\nstall-burst-ms %ld\nstall-idle-ms %ld\n",
                lines, arrivedMs, busy, idle);
    attached.detach();
    server.stop(5000);
    server.stopClients();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "start") return runStart(argv[0]);
    if (mode == "burst") return runBurst(argc, argv, argc > 2 ? std::atoi(argv[2]) : 10000);
    std::fprintf(stderr, "usage: desktop_bench start | burst [LINES]\n");
    return 2;
}
