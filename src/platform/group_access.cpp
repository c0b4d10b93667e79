#include "platform/group_access.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/folder_tree.h"
#include "platform/unique_fd.h"

namespace aircaster {

namespace {

// Folders deeper than this under a shared folder are left as they are, so that a tree made to
// be deep cannot use up this process's descriptors.
constexpr int kMaxDepth = 64;

// One open folder or regular file becomes the group's: folders 02775, files 0664 plus the
// execute bits they had. Through the descriptor, so no name is followed.
bool shareOpened(int fd, gid_t group) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return true;  // left alone
    unsigned mode = S_ISDIR(st.st_mode) ? kGroupFolderMode : (kGroupFileMode | (st.st_mode & 0111));
    bool ok = st.st_gid == group || fchown(fd, static_cast<uid_t>(-1), group) == 0;
    return fchmod(fd, mode) == 0 && ok;
}

std::string refusal(const std::string& path, int error) {
    struct stat st {};
    if (error == ELOOP || (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))) {
        return path + " is a symbolic link; a shared folder is never reached through one";
    }
    return path + ": " + std::strerror(error);
}

// Shares every folder and regular file under the open folder. Links, and anything but folders
// and regular files, are left alone; so is a file with more than one name, which could be a
// file from outside the folder.
bool shareContents(int folderFd, gid_t group, int depth) {
    if (depth > kMaxDepth) return false;
    UniqueFd listed(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listed.valid()) return false;
    DIR* dir = fdopendir(listed.get());
    if (!dir) return false;
    listed.release();  // the listing owns it now
    bool ok = true;
    while (dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        struct stat st {};
        if (fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            UniqueFd sub(::openat(folderFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            ok = sub.valid() && shareOpened(sub.get(), group) &&
                 shareContents(sub.get(), group, depth + 1) && ok;
        } else if (S_ISREG(st.st_mode) && st.st_nlink == 1) {
            UniqueFd file(::openat(folderFd, name,
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
            struct stat opened {};
            // Only the file that was looked at: a name swapped meanwhile is left alone.
            if (file.valid() && fstat(file.get(), &opened) == 0 && S_ISREG(opened.st_mode) &&
                opened.st_ino == st.st_ino && opened.st_nlink == 1) {
                ok = shareOpened(file.get(), group) && ok;
            }
        }
    }
    closedir(dir);
    return ok;
}

}  // namespace

bool shareFolderWithGroup(const std::string& folder, gid_t group, bool recursive,
                          std::string* why) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        if (why) *why = refusal(folder, errno);
        return false;
    }
    bool ok = shareOpened(fd.get(), group);
    if (ok && recursive) ok = shareContents(fd.get(), group, 0);
    if (!ok && why) *why = folder + ": not every entry could be given to the group";
    return ok;
}

bool shareFileWithGroup(const std::string& path, gid_t group, std::string* why) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                       kGroupFileMode));
    struct stat st {};
    if (!fd.valid() || fstat(fd.get(), &st) != 0) {
        if (why) *why = refusal(path, errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        if (why) *why = path + " is not a regular file";
        return false;
    }
    if (!shareOpened(fd.get(), group)) {
        if (why) *why = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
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
