/*
 * Judges files and folders by type, owner and write permission, with one rule behind all the
 * checks. The path checks look at the folder first and then the entry, by name; the reader opens
 * both and applies the same rule to the descriptors. A refusal puts its sentence in `why` if the
 * caller gave one. $AIRCASTER_ROOT is read from the environment at each use, so a change to it
 * takes effect at the next check.
 */
#include "platform/path_trust.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/fd_io.h"
#include "platform/folder_tree.h"
#include "platform/unique_fd.h"

namespace aircaster {

namespace {

// $AIRCASTER_ROOT when it holds an absolute path, else "".
std::string rootFolder() {
    const char* root = std::getenv("AIRCASTER_ROOT");
    return root && root[0] == '/' ? std::string(root) : std::string();
}

// stat follows a link, so what counts is the owner of the folder the variable leads to. Without a
// usable variable the answer is false for every user, root included.
bool ownsRoot(uid_t user) {
    std::string root = rootFolder();
    struct stat st {};
    return !root.empty() && stat(root.c_str(), &st) == 0 && st.st_uid == user;
}

void say(std::string* why, const std::string& text) {
    if (why) *why = text;
}

std::string octal(mode_t mode) {
    char text[8];
    // The mask drops the file type bits: a regular file's 0100664 becomes "0664".
    snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Whose entries are trusted: root and (under a root of its own) the user, or only the user.
enum class Owners { RootOrRootOwner, UserOnly };

// The rule itself, applied to what lstat or fstat saw of `path`.
bool checkStatus(const struct stat& st, const std::string& path, uid_t user, std::string* why,
                 Owners owners = Owners::RootOrRootOwner) {
    // Tested before the type check below, which would also refuse a link but with a less exact
    // reason.
    if (S_ISLNK(st.st_mode)) {
        say(why, path + " is a symbolic link");
        return false;
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        say(why, path + " is neither a regular file nor a folder");
        return false;
    }
    // Here even root's files are refused, unless the user is root.
    if (owners == Owners::UserOnly) {
        if (st.st_uid != user) {
            say(why, path + " is owned by uid " + std::to_string(st.st_uid) + ", not by uid " +
                         std::to_string(user));
            return false;
        }
    } else if (st.st_uid != 0 && !(st.st_uid == user && ownsRoot(user))) {
        std::string names = rootFolder().empty() ? "root" : "root or the owner of $AIRCASTER_ROOT";
        say(why, path + " is owned by uid " + std::to_string(st.st_uid) + ", not by " + names);
        return false;
    }
    // Either bit is enough: 0775 fails for the group, 0646 for others. The sticky bit makes no
    // difference, so a folder with mode 1777 fails too.
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        say(why,
            path + " may be written by its group or by others (mode " + octal(st.st_mode) + ")");
        return false;
    }
    return true;
}

bool checkEntry(const std::string& path, uid_t user, std::string* why,
                Owners owners = Owners::RootOrRootOwner) {
    struct stat st {};
    // lstat describes a link itself rather than its target, which is what lets the rule see links.
    if (lstat(path.c_str(), &st) != 0) {
        say(why, path + ": " + std::strerror(errno));
        return false;
    }
    return checkStatus(st, path, user, why, owners);
}

std::string baseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool mayOwnTrustedFiles(uid_t user, std::string* why) {
    if (user == 0 || ownsRoot(user)) return true;
    std::string root = rootFolder();
    say(why, root.empty() ? std::string("only root may change it")
                          : "only root or the owner of " + root + " may change it");
    return false;
}

bool isTrustedEntryFor(const std::string& path, uid_t user, std::string* why) {
    return checkEntry(path, user, why);
}

bool isTrustedPathFor(const std::string& path, uid_t user, std::string* why) {
    // The entry is looked at only if its folder passed, so `why` names the first of the two that
    // failed.
    return checkEntry(parentFolder(path), user, why) && checkEntry(path, user, why);
}

bool isTrustedEntry(const std::string& path, std::string* why) {
    return isTrustedEntryFor(path, geteuid(), why);
}

bool isTrustedPath(const std::string& path, std::string* why) {
    return isTrustedPathFor(path, geteuid(), why);
}

bool isOwnPath(const std::string& path, std::string* why) {
    const uid_t user = geteuid();
    return checkEntry(parentFolder(path), user, why, Owners::UserOnly) &&
           checkEntry(path, user, why, Owners::UserOnly);
}

std::optional<std::string> readTrustedFile(const std::string& path, std::string* why,
                                           bool* missing) {
    if (missing) *missing = false;
    // Explains the errno of a call that has just failed. Refusals by the rule return directly
    // instead, since checkStatus has already filled `why`.
    auto fail = [&](const std::string& name) -> std::optional<std::string> {
        if (errno == ENOENT && missing) *missing = true;
        // On Linux O_NOFOLLOW reports a link as ELOOP, but together with O_DIRECTORY as ENOTDIR,
        // hence one message for both.
        if (errno == ELOOP || errno == ENOTDIR) {
            say(why, name + " is a symbolic link or not a folder");
        } else {
            say(why, name + ": " + std::strerror(errno));
        }
        return std::nullopt;
    };
    uid_t user = geteuid();
    std::string folder = parentFolder(path);
    // The folder stays open, so the file is later opened in the very folder that was checked, even
    // if its name has come to mean another one.
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.valid()) return fail(folder);
    struct stat st {};
    if (fstat(dir.get(), &st) != 0) return fail(folder);
    if (!checkStatus(st, folder, user, why)) return std::nullopt;
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang; this way it opens and is
    // refused by the type test below.
    UniqueFd fd(::openat(dir.get(), baseName(path).c_str(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return fail(path);
    if (fstat(fd.get(), &st) != 0) return fail(path);
    // checkStatus also accepts folders, and a folder can be opened for reading, so the reader
    // needs this narrower test.
    if (!S_ISREG(st.st_mode)) {
        say(why, path + " is not a regular file");
        return std::nullopt;
    }
    if (!checkStatus(st, path, user, why)) return std::nullopt;
    std::string text;
    if (readToEnd(fd.get(), text) != FdResult::Done) return fail(path);
    return text;
}

}  // namespace aircaster
