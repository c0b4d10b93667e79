#pragma once
// What the file system holds at a name, and the plain operations on names: facts of a path or
// of an open file, folders made and listed, files removed and renamed, modes set.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace aircaster {

enum class PathKind : uint8_t { RegularFile, Folder, Link, Other };

// What the file system says of a file.
struct FileFacts {
    PathKind kind = PathKind::Other;
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modified = 0;  // seconds since 1970
    int64_t changed = 0;   // the change time, seconds since 1970 and nanoseconds
    int64_t changedNanoseconds = 0;
    uint32_t owner = 0;  // the owner's user id
    uint32_t group = 0;  // the owning group's id
    unsigned mode = 0;   // the permission bits (07777)

    bool isRegularFile() const { return kind == PathKind::RegularFile; }
    bool isFolder() const { return kind == PathKind::Folder; }
    // Whether both facts are of one file (one device, one inode).
    bool sameFile(const FileFacts& other) const {
        return device == other.device && inode == other.inode;
    }
};

// The facts of what `path` names, a link followed; none when nothing is there (errno kept).
std::optional<FileFacts> pathFacts(const std::string& path);
// The facts of the entry at `path` itself: a link there is reported as a Link.
std::optional<FileFacts> entryFacts(const std::string& path);
// The facts of an open file.
std::optional<FileFacts> openFileFacts(int fd);

// Opens an existing file to read (a link followed, no lock taken); invalid with errno.
UniqueFd openForReading(const std::string& path);

// Opens the folder at `path` itself, never through a link at the name, so that its facts and
// mode are read and set on the folder; invalid with errno.
UniqueFd openFolderNoFollow(const std::string& path);
// Makes a new folder "<prefix>XXXXXX" of an unpredictable name, mode 0700; its path, or none
// with errno.
std::optional<std::string> makeUniqueFolder(const std::string& prefix);

// Whether this process may execute `path` (checked with its real user and group, as the
// kernel would for a start by this user).
bool mayExecute(const std::string& path);
// Removes the name `path` (a link, not what it points to); false with errno on failure.
bool removeFile(const std::string& path);
// Renames `from` to `to`, replacing a file (or a link, not followed) there; false with errno.
bool renamePath(const std::string& from, const std::string& to);
// Makes one folder with `mode` (less the file-mode mask); false with errno (EEXIST when
// something is already there).
bool makeFolder(const std::string& path, unsigned mode);
// Sets the permission bits of an open file, whatever the file-mode mask; false with errno.
bool setOpenFileMode(int fd, unsigned mode);

// Sets the permission bits, or the owner and group, of what `path` names (a link followed);
// false with errno.
bool setPathMode(const std::string& path, unsigned mode);
bool setPathOwner(const std::string& path, uint32_t user, uint32_t group);

struct FolderEntry {
    std::string name;
    PathKind kind = PathKind::Other;  // of the entry itself: a link is a Link
};
// The entries of `folder` but "." and "..", in the order the folder lists them. Empty when the
// folder cannot be read.
std::vector<FolderEntry> folderEntries(const std::string& folder);

}  // namespace aircaster
