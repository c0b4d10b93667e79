#include "net/install_on_demand.h"

#include "core/setting_names.h"
#include "core/settings.h"

namespace aircaster {

std::string cannotInstallMessage(std::string_view name) {
    std::string text = "Aircaster cannot install the required install-on-demand component \"";
    text += name;
    text += "\". Please download it from ";
    text += readText(setting::kComponentDownloadPage);
    text += " and install it manually.";
    return text;
}

int ensureComponent(ComponentRequest& request, ProgressPump& window) {
    if (componentPath(request.name, request.path)) return kTaskDone;
    if (installComponent(window, request.name) == kTaskCancelled) return kTaskCancelled;
    if (componentPath(request.name, request.path)) return kTaskDone;
    window.messageBox().showWarning(kErrorTitle, cannotInstallMessage(request.name));
    return kTaskFailed;
}

int installComponent(ProgressPump& window, std::string_view name) {
    window.setLine(0, "Download install-on-demand");
    window.setLine(1, name);
    // There is no component server to download from yet: the install fails, and the
    // caller tells the user where to get the component by hand.
    return kTaskFailed;
}

}  // namespace aircaster
