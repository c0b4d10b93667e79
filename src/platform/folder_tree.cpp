/*
 * Splits the folder part off a path, and makes a folder by recursing up to the nearest existing
 * ancestor, then creating each level on the way back.
 */
#include "platform/folder_tree.h"

#include <sys/stat.h>

#include <cerrno>

namespace aircaster {

std::string parentFolder(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool makeFolders(const std::string& path, unsigned mode) {
    struct stat st {};
    if (path.empty()) return false;
    if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    size_t slash = path.find_last_of('/');
    // With only a existing, a/b/c makes b as 0755, then c with mode.
    if (slash != std::string::npos && slash > 0 && !makeFolders(path.substr(0, slash), 0755)) {
        return false;
    }
    return mkdir(path.c_str(), mode) == 0 || errno == EEXIST;
}

}  // namespace aircaster
