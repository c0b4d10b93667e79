#pragma once
// The documents the desktop opens with the user's programs: help pages from the installed
// help folder, the connect page of this computer's server, the log folder.
#include <string>
#include <string_view>

namespace aircaster {

// "<folder of the program>/Help/<name>.html".
std::string helpPagePath(std::string_view name);
void openHelpPage(std::string_view name);
// "http://localhost:<ServerPort>".
std::string connectPageAddress();
void openConnectPage();
void openLogFolder();

}  // namespace aircaster
