#pragma once
// Checks of a file before it is registered as a program to run or a library to load, so that a
// mistyped path is refused when it is given rather than when an import first needs it.
#include <string>

namespace aircaster {

// An absolute path to a regular file (a link to one is followed) that may be executed and that
// not every user may write. On false, `why` (when given) receives the reason.
bool isExecutableProgram(const std::string& path, std::string* why);
// An absolute path to a regular file that is an ELF shared object of this program's own class
// and machine, so that the loader can load it into this program, and that not every user may
// write. The file is only read, never loaded.
bool isLoadableLibrary(const std::string& path, std::string* why);

}  // namespace aircaster
