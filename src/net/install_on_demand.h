#pragma once
// Components that are installed on demand: decoder programs and libraries that are not part
// of the program, each registered by its own installer under
// "Software\Quillmere\Components\NAME" with its "Path" (core/components.h).
#include <string>
#include <string_view>

#include "core/progress_pump.h"

namespace aircaster {

struct ComponentRequest {
    std::string name;
    std::string path;  // the registered path, filled in when the component is available
};

// Makes sure the component is installed: Done when it is registered (its path is then in the
// request), Cancelled when the user cancelled an install, Failed when it could not be installed,
// after the "cannot install" message in the window's warning box.
TaskResult ensureComponent(ComponentRequest& request, ProgressPump& window);

// Downloads the component's installer (from the component mirror, then from the main host, as
// trust.conf names them), checks its signature against the configured publisher and key, and
// runs the checked bytes with LQUIET=1, waiting for the installer to end (at most 120 s, then
// its process group is killed). Done when the download succeeded, Cancelled when the user
// cancelled, Failed when nothing could be downloaded or the installer was refused (it never runs
// then). The downloaded file is always deleted.
inline constexpr int kInstallerLimitMs = 120000;
TaskResult installComponent(ProgressPump& window, std::string_view name,
                            int installerLimitMs = kInstallerLimitMs);

// The text of the "cannot install" message for component `name`.
std::string cannotInstallMessage(std::string_view name);

}  // namespace aircaster
