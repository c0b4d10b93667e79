#pragma once
// Components that are installed on demand: decoder programs and libraries that are not part
// of the program, each registered by its own installer under
// "Software\Quillmere\Components\NAME" with its "Path".
#include <string>
#include <string_view>

#include "core/progress_pump.h"

namespace aircaster {

struct ComponentRequest {
    std::string name;
    std::string path;  // the registered path, filled in when the component is available
};

// Makes sure the component is installed: 0 when it is registered (its path is then in the
// request), 1 when the user cancelled an install, 2 when it could not be installed, after
// the "cannot install" message in the window's warning box.
int ensureComponent(ComponentRequest& request, ProgressPump& window);

// Fetches and runs the component's installer: 0 done, 1 cancelled, 2 failed. Component
// downloads are not available yet, so this reports a failure.
int installComponent(ProgressPump& window, std::string_view name);

// The text of the "cannot install" message for component `name`.
std::string cannotInstallMessage(std::string_view name);

}  // namespace aircaster
