#include "platform/service_manager.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/folder_tree.h"
#include "platform/service_supervisor.h"
#include "platform/systemd_service_manager.h"

namespace aircaster {

namespace {

// The folder systemd makes at boot; its presence is how systemd's own tools tell that it runs.
constexpr const char* kSystemdRunFolder = "/run/systemd/system";

}  // namespace

bool systemdRuns(const ServicePlaces& places) {
    struct stat st {};
    return places.machineRoot.empty() && lstat(kSystemdRunFolder, &st) == 0 && S_ISDIR(st.st_mode);
}

std::unique_ptr<ServiceManager> openServiceManager(const ServicePlaces& places,
                                                   ServiceAccess access) {
    if (access == ServiceAccess::All) {
        // Everything but looking and stopping changes the unit folder.
        makeFolders(places.unitFolder, 0755);
        if (::access(places.unitFolder.c_str(), W_OK) != 0) return nullptr;
    }
    if (systemdRuns(places)) return std::make_unique<SystemdServiceManager>(places);
    return std::make_unique<ServiceSupervisor>(places);
}

}  // namespace aircaster
