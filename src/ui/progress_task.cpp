/*
 * Runs a task on the calling thread beside a progress window, with Qt events handled whenever the
 * task pumps or waits. runWithProgress() creates the window, disables the owner, calls run() and
 * takes the window down again. window_ doubles as the cancel flag: cancel() clears it, after which
 * line and bar calls do nothing and pumps and waits report the cancel. waitLoop_ points to the
 * event loop of a wait in progress, so that a cancel can end it early.
 */
#include "ui/progress_task.h"

#include <QApplication>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

#include "ui/message_boxes.h"
#include "ui/text.h"

namespace aircaster {

namespace {

constexpr int kWindowWidth = 380;
constexpr int kBarSteps = 100;

}  // namespace

// The task's warnings, owned by its window (or by the owner once the window is gone).
class ProgressTask::Boxes : public MessageBox {
public:
    explicit Boxes(ProgressTask& task) : task_(task) {}
    void showWarning(std::string_view title, std::string_view text) override {
        QWidget* parent = task_.window();
        // owner_ is a QPointer, so an owner destroyed during the task reads as null here.
        if (!parent) parent = task_.owner_.data();
        WindowMessageBox(parent).showWarning(title, text);
    }

private:
    ProgressTask& task_;
};

ProgressWindow::ProgressWindow(ProgressTask& task, QWidget* owner)
    : QDialog(owner),
      task_(task),
      line0_(new QLabel(this)),
      line1_(new QLabel(this)),
      bar_(new QProgressBar(this)),
      note_(new QLabel(this)),
      cancel_(new QPushButton("Cancel", this)) {
    setWindowTitle(toQt(task.title()));
    setMinimumWidth(kWindowWidth);
    line0_->setObjectName("progressLine0");
    line1_->setObjectName("progressLine1");
    bar_->setObjectName("progressBar");
    note_->setObjectName("progressNote");
    cancel_->setObjectName("cancel");
    auto* layout = new QVBoxLayout(this);
    for (QLabel* line : {line0_, line1_}) {
        // Plain text, so that a file name with angle brackets is not drawn as rich text.
        line->setTextFormat(Qt::PlainText);
        layout->addWidget(line);
    }
    bar_->setRange(0, kBarSteps);
    bar_->setValue(0);
    bar_->setTextVisible(false);
    layout->addWidget(bar_);
    auto* row = new QHBoxLayout();
    row->addWidget(note_, 1);
    row->addWidget(cancel_);
    layout->addLayout(row);
    connect(cancel_, &QPushButton::clicked, this, &ProgressWindow::reject);
}

void ProgressWindow::reject() {
    // After a cancel window_ no longer names this window, so a second request does nothing. The
    // window is only hidden then; runWithProgress() deletes it.
    if (task_.window() == this) task_.cancel();
}

ProgressTask::ProgressTask(std::string title, TaskResult presetResult)
    : title_(std::move(title)), result_(presetResult), boxes_(std::make_unique<Boxes>(*this)) {}

// Defined here because the unique_ptr needs Boxes to be a complete type when it destroys it.
ProgressTask::~ProgressTask() = default;

void ProgressTask::cancel() {
    // The window goes at once; the task learns of it at its next pump.
    if (ProgressWindow* window = window_.data()) window->hide();
    window_ = nullptr;
    if (waitLoop_) waitLoop_->exit(static_cast<int>(PumpWait::Cancelled));
}

void ProgressTask::setLine(int line, std::string_view text) {
    ProgressWindow* window = window_.data();
    if (!window || (line != 0 && line != 1)) return;
    window->line(line)->setText(toQt(text));
}

void ProgressTask::setProgress(double fraction) {
    ProgressWindow* window = window_.data();
    if (!window) return;
    // Fractions outside 0 to 1 are clamped and the cast drops the remainder: 0.429 gives 42, 3.0
    // gives 100.
    window->bar()->setValue(static_cast<int>(std::clamp(fraction, 0.0, 1.0) * kBarSteps));
}

bool ProgressTask::pumpMessages() {
    if (!window_) return true;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // Cancel may have been handled inside processEvents(), so window_ is read again.
    return !window_;
}

PumpWait ProgressTask::waitForHandleWithMessages(int fd, int timeoutMs) {
    if (!window_) return PumpWait::Cancelled;
    // A handle that is already signalled ends the wait before any event is handled, even with a
    // zero timeout.
    if (fd >= 0 && pollForHandle(fd, -1, 0) == PumpWait::Done) return PumpWait::Done;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop,
                     [&loop] { loop.exit(static_cast<int>(PumpWait::TimedOut)); });
    std::unique_ptr<QSocketNotifier> notifier;
    // With a negative fd there is no notifier, and the timer or a cancel ends the loop.
    if (fd >= 0) {
        notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, &loop,
                         [&loop] { loop.exit(static_cast<int>(PumpWait::Done)); });
    }
    timer.start(std::max(timeoutMs, 0));
    waitLoop_ = &loop;
    const auto result = static_cast<PumpWait>(loop.exec());
    // The loop is a local object, so cancel() must not find the pointer after this call.
    waitLoop_ = nullptr;
    // The window is checked last, so a cancel wins over a signal or timeout that ended the loop
    // first.
    return window_ ? result : PumpWait::Cancelled;
}

MessageBox& ProgressTask::messageBox() {
    return *boxes_;
}

std::optional<TaskResult> runWithProgress(ProgressTask& task, QWidget* owner) {
    if (task.window_) return std::nullopt;
    // The window has no parent widget, so that disabling the owner leaves it usable; it still
    // stands over the owner's window.
    QPointer<ProgressWindow> window = new ProgressWindow(task, nullptr);
    // Must be set before run(), since the task takes a null window_ for a cancel.
    task.window_ = window.data();
    task.owner_ = owner;
    if (owner) {
        // Forces the native window into being; before show() windowHandle() would otherwise be
        // null and no transient parent could be set.
        window->winId();
        if (QWindow* handle = window->windowHandle()) {
            handle->setTransientParent(owner->window()->windowHandle());
        }
        const QRect area = owner->window()->frameGeometry();
        // The size has to be settled before centring. A window 380 wide has its centre at x = 189,
        // so an owner centred at x = 500 puts it at 311.
        window->adjustSize();
        window->move(area.center() - window->rect().center());
    }
    window->show();
    window->raise();
    window->activateWindow();
    // The window is not modal, so this is what keeps input from the owner while the task handles
    // events.
    if (owner) owner->setEnabled(false);

    task.result_ = task.run();

    if (owner) {
        // Enabled first, because a disabled widget does not accept the focus given below.
        owner->setEnabled(true);
        owner->window()->activateWindow();
        owner->setFocus();
    }
    // After a cancel window_ is already null, but the local pointer still holds the hidden window,
    // so it is deleted either way.
    delete window.data();
    task.window_ = nullptr;
    return task.result_;
}

namespace {

class FunctionTask : public ProgressTask {
public:
    FunctionTask(std::string_view title, const std::function<TaskResult(ProgressPump&)>& work,
                 TaskResult presetResult)
        : ProgressTask(std::string(title), presetResult), work_(work) {}
    TaskResult run() override { return work_(*this); }

private:
    // A reference, not a copy: the function must outlive the task. It does, as runWithProgress()
    // below builds the task and runs it to its end within one call.
    const std::function<TaskResult(ProgressPump&)>& work_;
};

}  // namespace

std::optional<TaskResult> runWithProgress(std::string_view title,
                                          const std::function<TaskResult(ProgressPump&)>& work,
                                          QWidget* owner, TaskResult presetResult) {
    FunctionTask task(title, work, presetResult);
    return runWithProgress(task, owner);
}

}  // namespace aircaster
