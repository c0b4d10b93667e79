#pragma once
// Folders a group shares: the group owns them, its members may create, change and remove
// files in them, and new files keep the group (setgid folders).
#include <string>

#include "platform/account_ids.h"

namespace aircaster {

constexpr unsigned kGroupFolderMode = 02775;
constexpr unsigned kGroupFileMode = 0664;

// The folder (and with `recursive` every folder and regular file under it) becomes the
// group's: folders 02775, files 0664 plus the execute bits they had. No link is ever followed:
// a folder that is a link is refused, links under it are left alone, and so are files with
// more than one name. False, with the reason in `why`, when the folder is refused or
// something could not be changed.
bool shareFolderWithGroup(const std::string& folder, GroupId group, bool recursive,
                          std::string* why = nullptr);
// One file: created empty when missing, then the group's with mode 0664; a link or anything
// but a regular file is refused, with the reason in `why`.
bool shareFileWithGroup(const std::string& path, GroupId group, std::string* why = nullptr);
// A file this user made in a folder a group shares (setgid and group-writable) gets mode
// 0664 plus the execute bits it had, so that the group's other members may replace it as
// they may the folder's other files. Elsewhere, or when it is not a regular file of this
// user's, it is left as it is; a link is never followed. False when it was left.
bool shareFileLikeItsFolder(const std::string& path);

}  // namespace aircaster
