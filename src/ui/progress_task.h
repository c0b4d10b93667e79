#pragma once
// A long task (an import, a decoder program, a download) run on the window's thread inside the
// progress dialog: two text lines, a bar and Cancel. The task keeps the window alive by pumping
// between its steps; Cancel or Escape closes the window, and the task sees it at its next pump
// and ends with its cancelled result.
#include <QPointer>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/progress_pump.h"
#include "ui/control_window.h"
#include "ui/dialog_events.h"

class QEventLoop;

namespace aircaster {

// Control ids of the progress dialog.
constexpr int kIdProgressLine0 = 100;
constexpr int kIdProgressLine1 = 101;
constexpr int kIdProgressBar = 102;
constexpr int kIdProgressNote = 199;

class ProgressTask;

// The progress dialog, the window of one task.
class ProgressWindow : public ControlWindow {
public:
    ProgressWindow(ProgressTask& task, QWidget* owner);

protected:
    bool event(QEvent* event) override;
    void reject() override;

private:
    ProgressTask& task_;
};

class ProgressTask : public ProgressPump {
public:
    // `presetResult` is the result when the task ends without setting one (commonly 2).
    explicit ProgressTask(std::string title, int presetResult = 2);
    ~ProgressTask() override;

    // The task's work; its result.
    virtual int run() = 0;
    // The window's other messages; true when taken. No task of this system takes any.
    virtual bool messageHook(QEvent*) { return false; }

    void setLine(int line, std::string_view text) override;
    void setProgress(double fraction) override;
    bool pumpMessages() override;
    PumpWait waitForHandleWithMessages(int fd, int timeoutMs) override;
    MessageBox& messageBox() override;

    // The progress window; null before the run and once the user cancelled.
    ProgressWindow* window() const { return window_.data(); }
    const std::string& title() const { return title_; }
    int result() const { return result_; }

private:
    friend class ProgressWindow;
    friend std::optional<int> runWithProgress(ProgressTask& task, QWidget* owner);
    class Boxes;

    void cancel();

    std::string title_;
    int result_;
    QPointer<ProgressWindow> window_;
    QPointer<QWidget> owner_;
    QEventLoop* waitLoop_ = nullptr;
    std::unique_ptr<Boxes> boxes_;
};

// Runs the task in a new progress window owned by `owner` (disabled meanwhile): the task's
// result, or none when the task already has a window.
std::optional<int> runWithProgress(ProgressTask& task, QWidget* owner);

// The same for a task given as a function.
std::optional<int> runWithProgress(std::string_view title,
                                   const std::function<int(ProgressPump&)>& work, QWidget* owner,
                                   int presetResult = 2);

}  // namespace aircaster
