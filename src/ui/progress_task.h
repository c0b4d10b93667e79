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

#include <QDialog>
#include "core/progress_pump.h"

class QEventLoop;
class QLabel;
class QProgressBar;
class QPushButton;

namespace aircaster {

class ProgressTask;

// The progress dialog, the window of one task: two text lines, the bar, a note and Cancel.
class ProgressWindow : public QDialog {
    Q_OBJECT
public:
    ProgressWindow(ProgressTask& task, QWidget* owner);

    QLabel* line(int index) const { return index == 0 ? line0_ : line1_; }
    QProgressBar* bar() const { return bar_; }
    QPushButton* cancelButton() const { return cancel_; }

public slots:
    // Cancel and Escape: the task is cancelled.
    void reject() override;

private:
    ProgressTask& task_;
    QLabel* line0_;
    QLabel* line1_;
    QProgressBar* bar_;
    QLabel* note_;
    QPushButton* cancel_;
};

class ProgressTask : public ProgressPump {
public:
    // `presetResult` is the result when the task ends without setting one (commonly Failed).
    explicit ProgressTask(std::string title, TaskResult presetResult = TaskResult::Failed);
    ~ProgressTask() override;

    // The task's work; its result.
    virtual TaskResult run() = 0;

    void setLine(int line, std::string_view text) override;
    void setProgress(double fraction) override;
    bool pumpMessages() override;
    PumpWait waitForHandleWithMessages(int fd, int timeoutMs) override;
    MessageBox& messageBox() override;

    // The progress window; null before the run and once the user cancelled.
    ProgressWindow* window() const { return window_.data(); }
    const std::string& title() const { return title_; }
    TaskResult result() const { return result_; }

private:
    friend class ProgressWindow;
    friend std::optional<TaskResult> runWithProgress(ProgressTask& task, QWidget* owner);
    class Boxes;

    void cancel();

    std::string title_;
    TaskResult result_;
    QPointer<ProgressWindow> window_;
    QPointer<QWidget> owner_;
    QEventLoop* waitLoop_ = nullptr;
    std::unique_ptr<Boxes> boxes_;
};

// Runs the task in a new progress window owned by `owner` (disabled meanwhile): the task's
// result, or none when the task already has a window.
std::optional<TaskResult> runWithProgress(ProgressTask& task, QWidget* owner);

// The same for a task given as a function.
std::optional<TaskResult> runWithProgress(std::string_view title,
                                          const std::function<TaskResult(ProgressPump&)>& work,
                                          QWidget* owner,
                                          TaskResult presetResult = TaskResult::Failed);

}  // namespace aircaster
