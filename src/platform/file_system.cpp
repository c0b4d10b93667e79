/*
 * Thin wrappers over the POSIX calls on names and descriptors, holding no state of their own. The
 * three fact readers differ in the stat call they make: one follows a link, one reports the link
 * itself, one asks an open descriptor. Each passes its result through factsOf, so their facts
 * compare field by field. Failure comes back as false, an empty optional or an invalid descriptor,
 * while a folder that cannot be opened lists as empty.
 */
#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace aircaster {

namespace {

PathKind kindOf(mode_t mode) {
    if (S_ISREG(mode)) return PathKind::RegularFile;
    if (S_ISDIR(mode)) return PathKind::Folder;
    // Reached for results of lstat or of fstatat without following; stat and fstat on an ordinary
    // descriptor report the file behind a link.
    if (S_ISLNK(mode)) return PathKind::Link;
    return PathKind::Other;
}

FileFacts factsOf(const struct stat& info) {
    FileFacts facts;
    facts.kind = kindOf(info.st_mode);
    facts.device = static_cast<uint64_t>(info.st_dev);
    facts.inode = static_cast<uint64_t>(info.st_ino);
    facts.size = static_cast<int64_t>(info.st_size);
    facts.modified = static_cast<int64_t>(info.st_mtim.tv_sec);
    facts.changed = static_cast<int64_t>(info.st_ctim.tv_sec);
    facts.changedNanoseconds = static_cast<int64_t>(info.st_ctim.tv_nsec);
    facts.owner = static_cast<uint32_t>(info.st_uid);
    facts.group = static_cast<uint32_t>(info.st_gid);
    // Drops the file type, already kept in kind, but keeps the setuid, setgid and sticky bits: a
    // folder's 042775 becomes 02775.
    facts.mode = static_cast<unsigned>(info.st_mode & 07777);
    return facts;
}

PathKind kindOfEntry(int folderFd, const dirent& entry) {
    switch (entry.d_type) {
        case DT_REG:
            return PathKind::RegularFile;
        case DT_DIR:
            return PathKind::Folder;
        case DT_LNK:
            return PathKind::Link;
        case DT_UNKNOWN: {
            // Some file systems leave the type out of their listings.
            struct stat info {};
            // Looked up relative to the open folder, so a rename of that folder meanwhile does no
            // harm, and without following, so a link is a Link just as with DT_LNK.
            if (fstatat(folderFd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
                return PathKind::Other;
            }
            return kindOf(info.st_mode);
        }
        default:
            return PathKind::Other;
    }
}

}  // namespace

std::optional<FileFacts> pathFacts(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return factsOf(info);
}

std::optional<FileFacts> entryFacts(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return factsOf(info);
}

std::optional<FileFacts> openFileFacts(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::nullopt;
    return factsOf(info);
}

UniqueFd openForReading(const std::string& path) {
    // O_NOCTTY keeps a terminal opened by this path from becoming the process's controlling
    // terminal.
    return UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
}

UniqueFd openFolderNoFollow(const std::string& path) {
    return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

std::optional<std::string> makeUniqueFolder(const std::string& prefix) {
    std::string pattern = prefix + "XXXXXX";
    // mkdtemp writes the chosen characters over the six X in place, so pattern is the finished
    // path afterwards.
    if (!mkdtemp(pattern.data())) return std::nullopt;
    return pattern;
}

bool mayExecute(const std::string& path) {
    return ::access(path.c_str(), X_OK) == 0;
}

bool removeFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}

bool renamePath(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool makeFolder(const std::string& path, unsigned mode) {
    return ::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0;
}

bool setOpenFileMode(int fd, unsigned mode) {
    return ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
}

bool setPathMode(const std::string& path, unsigned mode) {
    return ::chmod(path.c_str(), static_cast<mode_t>(mode)) == 0;
}

bool setPathOwner(const std::string& path, uint32_t user, uint32_t group) {
    // An id of 0xFFFFFFFF is -1 to chown and leaves that owner or group as it is.
    return ::chown(path.c_str(), static_cast<uid_t>(user), static_cast<gid_t>(group)) == 0;
}

std::vector<FolderEntry> folderEntries(const std::string& folder) {
    std::vector<FolderEntry> entries;
    // The unique_ptr closes the listing on each way out, including an exception while the vector
    // grows.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir) return entries;
    while (const dirent* entry = readdir(dir.get())) {
        // Copied because the next readdir may overwrite the entry.
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        entries.push_back({name, kindOfEntry(dirfd(dir.get()), *entry)});
    }
    return entries;
}

}  // namespace aircaster
