// The baseline of desktop_bench's start: a bare Qt window in a program that links Qt alone,
// printing "first-paint NS" (CLOCK_MONOTONIC) at its first paint and running until SIGTERM.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QWidget>
#include <cstdio>

namespace {

class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* target, QEvent* event) override {
        if (done_ || event->type() != QEvent::Paint || !dynamic_cast<QWidget*>(target)) {
            return false;
        }
        done_ = true;
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        std::printf("first-paint %lld\n",
                    static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec);
        std::fflush(stdout);
        return false;
    }

private:
    bool done_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    FirstPaint firstPaint;
    app.installEventFilter(&firstPaint);
    QWidget window;
    window.setWindowTitle("Aircaster");
    window.resize(432, 221);
    window.show();
    ::signal(SIGTERM, [](int) { _exit(0); });
    return QApplication::exec();
}
