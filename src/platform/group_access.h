#pragma once
// Folders a group shares: the group owns them, its members may create, change and remove
// files in them, and new files keep the group (setgid folders).
#include <sys/types.h>

#include <string>

namespace aircaster {

constexpr unsigned kGroupFolderMode = 02775;
constexpr unsigned kGroupFileMode = 0664;

// The folder (and with `recursive` every folder and file under it) becomes the group's:
// folders 02775, files 0664 plus the execute bits they had. Symbolic links are left alone.
// False when something could not be changed.
bool shareFolderWithGroup(const std::string& folder, gid_t group, bool recursive);
// One file: created empty when missing, then the group's with mode 0664.
bool shareFileWithGroup(const std::string& path, gid_t group);
// A file this user made in a folder a group shares (setgid and group-writable) gets mode
// 0664 plus the execute bits it had, so that the group's other members may replace it as
// they may the folder's other files. Elsewhere, or when it is not a regular file of this
// user's, it is left as it is; a link is never followed. False when it was left.
bool shareFileLikeItsFolder(const std::string& path);

}  // namespace aircaster
