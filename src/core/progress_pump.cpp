/*
 * Supplies the waits that progress windows share, by turning descriptor results into PumpWait
 * values, and the message box that writes warnings to the activity log.
 */
#include "core/progress_pump.h"

#include "core/activity_log.h"
#include "platform/fd_io.h"

namespace aircaster {

PumpWait ProgressPump::waitWithMessages(int timeoutMs) {
    // Without a handle the wait ends normally as TimedOut, which here means success, so everything
    // but a cancel becomes Done.
    return waitForHandleWithMessages(-1, timeoutMs) == PumpWait::Cancelled ? PumpWait::Cancelled
                                                                           : PumpWait::Done;
}

PumpWait pollForHandle(int fd, int cancelFd, int timeoutMs) {
    // A negative timeout is taken as 0.
    switch (waitReadableOrStop(fd, cancelFd, timeoutMs < 0 ? 0 : timeoutMs)) {
        case FdResult::Stopped:
            return PumpWait::Cancelled;
        case FdResult::TimedOut:
            return PumpWait::TimedOut;
        default:
            // Ready, or a descriptor that cannot be waited for: the caller's next step sees it.
            return PumpWait::Done;
    }
}

void LoggedMessageBox::showWarning(std::string_view title, std::string_view text) {
    logJoined(std::string(title) + ": ", text, true);
}

}  // namespace aircaster
