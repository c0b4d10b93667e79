#include "shell/desktop_role.h"

#include <atomic>
#include <cstdio>

#include "shell/startup_lock.h"

namespace aircaster {

namespace {

std::atomic<DesktopRunner> gRunner{nullptr};

}  // namespace

void setDesktopRunner(DesktopRunner runner) {
    gRunner.store(runner);
}

int runDesktop(const StartDecision& decision) {
    if (DesktopRunner runner = gRunner.load()) return runner(decision);
    // A program built without the window: the start ends here, after the start-up lock has
    // served its purpose.
    releaseStartupLock();
    std::fprintf(stderr,
                 "aircaster: this program has no desktop window; run the service with "
                 "'aircaster -service', and use aircasterctl to follow and control it\n");
    return 2;
}

}  // namespace aircaster
