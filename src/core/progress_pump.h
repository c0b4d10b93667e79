#pragma once
// The progress window a long task runs in (an import, a decoder program, a download): two
// text lines, a bar, a cancel, and the task's warnings. The task runs on the window's own
// thread and keeps the window responsive by pumping between its steps; a cancel closes the
// window, and the task sees it at its next pump and ends with its cancelled result. The
// desktop's progress dialog and aircasterctl's console bar implement it.
#include <cstdint>
#include <string_view>

#include "core/message_box.h"

namespace aircaster {

// How a long task that runs in a progress window ended (decoders, imports, downloads,
// component installs, programs run and waited for): done, cancelled by the user, or failed
// (a message has normally been shown). Where a result leaves the process as a number (an exit
// status), taskResultCode gives it: 0, 1 and 2.
enum class TaskResult : uint8_t { Done = 0, Cancelled = 1, Failed = 2 };

constexpr int taskResultCode(TaskResult result) {
    return static_cast<int>(result);
}

// How a wait of the progress window ended.
enum class PumpWait {
    Done = 0,       // the handle was signalled, or the time passed (waitWithMessages)
    Cancelled = 1,  // the user closed the window
    TimedOut = 2,   // the time ran out before the handle was signalled
};

class ProgressPump {
public:
    virtual ~ProgressPump() = default;

    // Sets text line 0 or 1. Nothing happens once the window is gone.
    virtual void setLine(int line, std::string_view text) = 0;
    // Sets the bar to a fraction from 0 to 1. Nothing happens once the window is gone.
    virtual void setProgress(double fraction) = 0;
    // Handles the input that is waiting, without blocking. True when the user has cancelled
    // (the window is gone), now or earlier.
    virtual bool pumpMessages() = 0;
    // Waits up to timeoutMs for descriptor `fd` to become readable (the handle signalled),
    // handling input meanwhile. A negative fd waits for the time alone. Done when it became
    // readable (a descriptor in error or hung up counts as readable), Cancelled at a cancel,
    // TimedOut when the time ran out.
    virtual PumpWait waitForHandleWithMessages(int fd, int timeoutMs) = 0;
    // Where the task's warnings go; the boxes are owned by the window.
    virtual MessageBox& messageBox() = 0;

    // Waits timeoutMs, handling input meanwhile: Done when the time passed, Cancelled at a
    // cancel.
    PumpWait waitWithMessages(int timeoutMs);
};

// Waits up to timeoutMs for `fd` (ignored when negative) or for `cancelFd` (ignored when
// negative) to become readable, restarting after signals with the time that is left.
// Done: fd readable; Cancelled: cancelFd readable (fd wins when both are); TimedOut.
PumpWait pollForHandle(int fd, int cancelFd, int timeoutMs);

// A window-less progress: lines and bar go nowhere, nothing cancels, waits are plain waits,
// and warnings go to the box given (the service's activity log, a test's recorder).
class HiddenProgress : public ProgressPump {
public:
    explicit HiddenProgress(MessageBox& box) : box_(box) {}
    void setLine(int, std::string_view) override {}
    void setProgress(double) override {}
    bool pumpMessages() override { return false; }
    PumpWait waitForHandleWithMessages(int fd, int timeoutMs) override {
        return pollForHandle(fd, -1, timeoutMs);
    }
    MessageBox& messageBox() override { return box_; }

private:
    MessageBox& box_;
};

// Warnings written to the activity log as error lines, "TITLE: TEXT".
class LoggedMessageBox : public MessageBox {
public:
    void showWarning(std::string_view title, std::string_view text) override;
};

}  // namespace aircaster
