#pragma once
// The parts of a path by name alone, without asking the file system: joining a folder and a
// name, and a file's name, title and extension. A backslash is a character of a name, not a
// separator.
#include <string>
#include <string_view>

namespace aircaster {

// Joins a folder and a name with one separator; the result keeps at most 259 characters.
std::string joinPath(std::string_view folder, std::string_view name);
// The name of `path` without its folder.
std::string_view fileNameOf(std::string_view path);
// The title of a recording: its file name without folder and extension.
std::string fileTitle(std::string_view path);
// The extension of `path` from its last "." after the last separator, lower-cased,
// with the dot; empty when there is none.
std::string fileExtension(std::string_view path);

}  // namespace aircaster
