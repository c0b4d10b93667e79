/*
 * Keeps a service's unit file and the link that enables it, at paths worked out from the places
 * given to the constructor. Failures come out as a ServiceResult made from errno, so each error is
 * read right after the call that set it, before another call can change it. Nothing is cached:
 * each answer is the state of the disk at that moment.
 */
#include "platform/unit_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/folder_tree.h"
#include "platform/service_unit.h"
#include "platform/whole_file.h"

namespace aircaster {

namespace {

constexpr unsigned kUnitMode = 0644;

}  // namespace

// An error without a result of its own, such as a full disk (ENOSPC), gives Failed.
ServiceResult resultOfErrno(int error) {
    if (error == 0) return ServiceResult::Done;
    if (error == EACCES || error == EPERM || error == EROFS) return ServiceResult::Denied;
    if (error == ENOENT) return ServiceResult::Missing;
    return ServiceResult::Failed;
}

bool UnitFiles::exists(std::string_view name) const {
    struct stat st {};
    return stat(unitFilePath(places_, name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::string> UnitFiles::read(std::string_view name) const {
    return readWholeFile(unitFilePath(places_, name));
}

ServiceResult UnitFiles::write(std::string_view name, const std::string& text) const {
    std::string path = unitFilePath(places_, name);
    // The folder has to exist first, because replaceFile makes its temporary file beside the
    // target.
    if (!makeFolders(parentFolder(path), 0755)) return resultOfErrno(errno);
    return resultOfErrno(replaceFile(path, text, kUnitMode));
}

ServiceResult UnitFiles::erase(std::string_view name) const {
    if (unlink(unitFilePath(places_, name).c_str()) != 0) return resultOfErrno(errno);
    return ServiceResult::Done;
}

// lstat looks at the link itself, so one whose unit file is gone still counts as enabled.
bool UnitFiles::enabled(std::string_view name) const {
    struct stat st {};
    return lstat(unitWantsLinkPath(places_, name).c_str(), &st) == 0;
}

ServiceResult UnitFiles::setEnabled(std::string_view name, bool on) const {
    std::string link = unitWantsLinkPath(places_, name);
    if (!on) {
        // A link already absent is the state asked for, so switching off twice gives Done.
        if (unlink(link.c_str()) != 0 && errno != ENOENT) return resultOfErrno(errno);
        return ServiceResult::Done;
    }
    // symlink fails with EEXIST on a name already taken, so an enabled unit stops here.
    if (enabled(name)) return ServiceResult::Done;
    if (!makeFolders(parentFolder(link), 0755)) return resultOfErrno(errno);
    // Relative, so it holds under a machine root as well as on the machine itself.
    if (symlink(("../" + unitFileName(name)).c_str(), link.c_str()) != 0) {
        return resultOfErrno(errno);
    }
    return ServiceResult::Done;
}

}  // namespace aircaster
