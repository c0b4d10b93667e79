#pragma once
// Creating a folder together with its missing parents.
#include <string>

namespace aircaster {

// Creates a folder and its missing parents (parents with mode 0755); true when it exists after.
bool makeFolders(const std::string& path, unsigned mode);

}  // namespace aircaster
