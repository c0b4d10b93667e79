/*
 * Deletes files and whole folder trees by way of open folder descriptors, so that a folder
 * replaced by a symbolic link during the walk is not followed. removeAt and removeFolderAt call
 * each other down the tree, and each hands over to the other when a name turns out to be of the
 * other kind. An entry that is already gone counts as removed, and one that fails does not keep
 * its neighbours from being tried.
 */
#include "platform/tree_removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/unique_fd.h"

namespace aircaster {

namespace {

// With these flags a link or a plain file is refused with ELOOP or ENOTDIR, which is why both are
// tested below.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct Entry {
    std::string name;
    bool folder = false;
};

// The entries of an open folder, "." and ".." left out. The descriptor stays open.
bool listEntries(int folderFd, std::vector<Entry>* out) {
    // closedir closes the descriptor it works on, so it gets a copy. The copy shares its read
    // position with the original, so a second listing from the same descriptor would not start at
    // the beginning.
    const int copy = fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return false;
    DIR* dir = fdopendir(copy);
    if (!dir) {
        close(copy);
        return false;
    }
    while (dirent* d = readdir(dir)) {
        std::string_view name = d->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        // The link itself is examined, so a link to a folder counts as a plain entry and its
        // target is left alone.
        if (fstatat(folderFd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        out->push_back({std::string(name), S_ISDIR(st.st_mode)});
    }
    closedir(dir);
    return true;
}

bool removeAt(int parentFd, const std::string& name, bool folder);

// Empties the folder `name` of `parentFd` and removes it.
bool removeFolderAt(int parentFd, const std::string& name) {
    UniqueFd fd(openat(parentFd, name.c_str(), kFolderFlags));
    if (!fd.valid()) {
        // Not a folder any longer (or a link put in its place): removed as a name.
        if (errno == ENOTDIR || errno == ELOOP) return removeAt(parentFd, name, false);
        return errno == ENOENT;
    }
    // The list is complete before the first removal, because readdir makes no promise about
    // entries that change while it reads.
    std::vector<Entry> entries;
    if (!listEntries(fd.get(), &entries)) return false;
    bool ok = true;
    // removeAt stands before "&& ok" so that it still runs after an earlier entry has failed.
    for (const Entry& e : entries) ok = removeAt(fd.get(), e.name, e.folder) && ok;
    fd.reset();
    if (unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) return ok;
    return false;
}

bool removeAt(int parentFd, const std::string& name, bool folder) {
    if (folder) return removeFolderAt(parentFd, name);
    if (unlinkat(parentFd, name.c_str(), 0) == 0 || errno == ENOENT) return true;
    // A folder that took the name meanwhile.
    if (errno == EISDIR) return removeFolderAt(parentFd, name);
    return false;
}

}  // namespace

bool removeBelow(const std::string& base, std::string_view relativePath) {
    UniqueFd current(::open(base.c_str(), kFolderFlags));
    if (!current.valid()) return errno == ENOENT;
    std::vector<std::string> names;
    size_t start = 0;
    // Empty parts are dropped: "a//b/" gives "a" and "b", and a leading slash does not lead out of
    // the base.
    while (start <= relativePath.size()) {
        size_t slash = relativePath.find('/', start);
        if (slash == std::string_view::npos) slash = relativePath.size();
        if (slash > start) names.emplace_back(relativePath.substr(start, slash - start));
        start = slash + 1;
    }
    // A path without names would mean the base itself, which is not removed.
    if (names.empty()) return false;
    for (size_t i = 0; i + 1 < names.size(); ++i) {
        // ".." would climb out of the folder reached so far, and possibly above the base.
        if (names[i] == "..") return false;
        UniqueFd next(openat(current.get(), names[i].c_str(), kFolderFlags));
        // If a folder on the way is missing, or is a file or a link, the path has nothing to
        // remove and this counts as success.
        if (!next.valid()) return errno == ENOENT || errno == ENOTDIR || errno == ELOOP;
        current = std::move(next);
    }
    const std::string& last = names.back();
    if (last == "..") return false;
    struct stat st {};
    if (fstatat(current.get(), last.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    return removeAt(current.get(), last, S_ISDIR(st.st_mode));
}

bool removeEntriesIn(const std::string& folder,
                     const std::function<bool(std::string_view name, bool isFolder)>& pick) {
    UniqueFd fd(::open(folder.c_str(), kFolderFlags));
    if (!fd.valid()) return false;
    std::vector<Entry> entries;
    if (!listEntries(fd.get(), &entries)) return false;
    bool ok = true;
    for (const Entry& e : entries) {
        // An entry that pick turns down stays and does not affect the result.
        if (pick(e.name, e.folder)) ok = removeAt(fd.get(), e.name, e.folder) && ok;
    }
    return ok;
}

bool removeEmptyFolder(const std::string& folder) {
    struct stat st {};
    // lstat does not follow links, so a link to an empty folder is refused; rmdir itself refuses a
    // folder that has entries.
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    return rmdir(folder.c_str()) == 0;
}

}  // namespace aircaster
