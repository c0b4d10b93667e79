#include "shell/desktop_role.h"

#include <cstdio>

#include "shell/startup_lock.h"

namespace aircaster {

int runDesktop(const StartDecision&) {
    // The window comes with the desktop user interface; until then the start ends here, after
    // the start-up lock has served its purpose.
    releaseStartupLock();
    std::fprintf(stderr,
                 "aircaster: the desktop role is not built yet; run the service with "
                 "'aircaster -service', and use aircasterctl to follow and control it\n");
    return 2;
}

}  // namespace aircaster
