#pragma once
// Creating a folder together with its missing parents.
#include <string>

namespace aircaster {

// The folder a path names its file in: "." for a bare name, "/" for a file at the root.
std::string parentFolder(const std::string& path);
// Creates a folder and its missing parents (parents with mode 0755); true when it exists after.
bool makeFolders(const std::string& path, unsigned mode);

}  // namespace aircaster
