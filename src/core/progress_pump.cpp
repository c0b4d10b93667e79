#include "core/progress_pump.h"

#include <poll.h>

#include <cerrno>
#include <chrono>

#include "core/activity_log.h"

namespace aircaster {

PumpWait ProgressPump::waitWithMessages(int timeoutMs) {
    return waitForHandleWithMessages(-1, timeoutMs) == PumpWait::Cancelled ? PumpWait::Cancelled
                                                                           : PumpWait::Done;
}

PumpWait pollForHandle(int fd, int cancelFd, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    pollfd fds[2] = {{fd, POLLIN, 0}, {cancelFd, POLLIN, 0}};
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        const int n = poll(fds, 2, left > 0 ? static_cast<int>(left) : 0);
        if (n < 0 && errno == EINTR) continue;
        if (n > 0 && fds[0].revents != 0) return PumpWait::Done;
        if (n > 0 && fds[1].revents != 0) return PumpWait::Cancelled;
        if (n <= 0 && left <= 0) return PumpWait::TimedOut;
        if (n < 0) return PumpWait::TimedOut;
    }
}

void LoggedMessageBox::showWarning(std::string_view title, std::string_view text) {
    logJoined(std::string(title) + ": ", text, true);
}

}  // namespace aircaster
