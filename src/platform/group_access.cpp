#include "platform/group_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/folder_tree.h"
#include "platform/unique_fd.h"

namespace aircaster {

namespace {

bool shareEntry(const std::string& path, gid_t group) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode)) return true;
    unsigned mode = S_ISDIR(st.st_mode) ? kGroupFolderMode : (kGroupFileMode | (st.st_mode & 0111));
    bool ok = st.st_gid == group || lchown(path.c_str(), static_cast<uid_t>(-1), group) == 0;
    return chmod(path.c_str(), mode) == 0 && ok;
}

}  // namespace

bool shareFolderWithGroup(const std::string& folder, gid_t group, bool recursive) {
    bool ok = shareEntry(folder, group);
    if (!recursive || !ok) return ok;
    std::error_code error;
    std::filesystem::recursive_directory_iterator it(folder, error), end;
    for (; !error && it != end; it.increment(error)) {
        ok = shareEntry(it->path().string(), group) && ok;
    }
    return ok && !error;
}

bool shareFileWithGroup(const std::string& path, gid_t group) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kGroupFileMode));
    return fd.valid() && shareEntry(path, group);
}

bool shareFileLikeItsFolder(const std::string& path) {
    struct stat folder {};
    if (stat(parentFolder(path).c_str(), &folder) != 0) return false;
    const unsigned shared = S_ISGID | S_IWGRP;
    if ((folder.st_mode & shared) != shared) return false;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || fstat(fd.get(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) return false;
    return fchmod(fd.get(), kGroupFileMode | (st.st_mode & 0111)) == 0;
}

}  // namespace aircaster
