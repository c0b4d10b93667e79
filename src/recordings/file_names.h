#pragma once
// The parts of a recording's path that its progress lines and copies are named by.
#include <string>
#include <string_view>

namespace aircaster {

// The name of `path` without its folder.
std::string_view fileNameOf(std::string_view path);
// The title of a recording: its file name without folder and extension.
std::string fileTitle(std::string_view path);

}  // namespace aircaster
