/*
 * Builds the address or path of a help page, the connect page or the log folder and hands it to
 * openDocument. The port is read at each call, so a changed setting takes effect at once.
 */
#include "ui/open_pages.h"

#include "core/folders.h"
#include "core/install_layout.h"
#include "core/settings.h"
#include "ui/shell_open.h"
#include "ui/text.h"

namespace aircaster {

std::string helpPagePath(std::string_view name) {
    return joinPath(installPlaces().helpFolder, std::string(name) + ".html");
}

void openHelpPage(std::string_view name) {
    openDocument(helpPagePath(name));
}

std::string connectPageAddress() {
    return "http://localhost:" + std::to_string(readInt(setting::kServerPort));
}

void openConnectPage() {
    openDocument(connectPageAddress());
}

void openLogFolder() {
    openDocument(logFolder());
}

}  // namespace aircaster
