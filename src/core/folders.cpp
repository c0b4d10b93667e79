#include "core/folders.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/settings.h"
#include "platform/file_system.h"
#include "platform/path_trust.h"
#include "platform/this_process.h"
#include "platform/unique_fd.h"

namespace aircaster {

namespace {

constexpr std::string_view kMaker = "Quillmere";
constexpr std::string_view kProduct = "Aircaster";
// The shared data folder: owner and group may write, new files keep the folder's group.
constexpr unsigned kSharedFolderMode = 02775;

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string home() {
    return env("HOME");
}

// An XDG base folder: the variable when it holds an absolute path, else HOME + fallback.
std::string xdgFolder(const char* variable, const char* fallback) {
    std::string value = env(variable);
    if (!value.empty() && value[0] == '/') return value;
    std::string h = home();
    return h.empty() ? std::string() : h + fallback;
}

// Creates a folder (not its parents) and makes sure it has the given mode. A link in its place
// is left as it is: the mode is set through the folder itself, never through a link.
void ensureFolder(const std::string& path, unsigned mode) {
    if (!makeFolder(path, mode) && errno != EEXIST) return;
    UniqueFd fd = openFolderNoFollow(path);
    if (fd.valid()) setOpenFileMode(fd.get(), mode);
}

// Whether `path` is a folder of this user's own, not a link, that only this user may enter;
// with `tighten`, one of this user's with a wider mode is made so.
bool isPrivateFolder(const std::string& path, bool tighten) {
    UniqueFd fd = openFolderNoFollow(path);
    if (!fd.valid()) return false;
    const std::optional<FileFacts> facts = openFileFacts(fd.get());
    if (!facts || facts->owner != effectiveUserId()) return false;
    if (facts->mode == 0700) return true;
    return tighten && setOpenFileMode(fd.get(), 0700);
}

// The temporary folder of a user without a home: aircaster-UID in $TMPDIR (else /tmp) when it
// is ours, private and not a link (or made now), else a fresh folder of an unpredictable name.
// Anyone may create names in /tmp, so a folder found there is never trusted as it is.
std::string sharedTmpFallback() {
    static const std::string folder = [] {
        std::string base = env("TMPDIR");
        if (base.empty() || base[0] != '/') base = "/tmp";
        const std::string fixed = joinPath(base, "aircaster-" + std::to_string(effectiveUserId()));
        if (makeFolder(fixed, 0700) || errno == EEXIST) {
            if (isPrivateFolder(fixed, false)) return fixed;
        }
        if (std::optional<std::string> made = makeUniqueFolder(fixed + "-")) return *made;
        std::fprintf(stderr,
                     "aircaster: no private temporary folder: %s is not a folder of this user's "
                     "with mode 0700, and none could be made in %s (%s); set HOME or "
                     "XDG_RUNTIME_DIR\n",
                     fixed.c_str(), base.c_str(), std::strerror(errno));
        std::fflush(stderr);
        std::_Exit(1);
    }();
    return folder;
}

}  // namespace

std::string machineRoot() {
    return env("AIRCASTER_ROOT");
}

std::string machineHivePath() {
    return machineRoot() + "/etc/aircaster/machine.reg";
}

std::string userConfigFolder() {
    return xdgFolder("XDG_CONFIG_HOME", "/.config");
}

std::string userHivePath() {
    std::string config = userConfigFolder();
    if (config.empty()) config = machineRoot() + "/etc/aircaster/nohome";
    return config + "/aircaster/user.reg";
}

std::string commonAppDataFolder() {
    return machineRoot() + "/var/lib";
}

std::string userAppDataFolder() {
    return xdgFolder("XDG_DATA_HOME", "/.local/share");
}

std::string programFilesFolder() {
    return machineRoot() + "/opt";
}

std::string trustedFolder() {
    return machineRoot() + "/etc/aircaster/trusted";
}

std::string trustedFile(std::string_view name) {
    return joinPath(trustedFolder(), name);
}

bool makeTrustedFolder(std::string* why) {
    std::string root = machineRoot();
    // The caller may create its own root; who owns it decides what may be trusted.
    if (!root.empty()) makeFolders(root, 0755);
    if (!mayOwnTrustedFiles(effectiveUserId(), why)) return false;
    std::string folder = trustedFolder();
    makeFolders(parentFolder(folder), 0755);
    // An existing folder is never loosened or adopted: it must pass the check as it is.
    if (makeFolder(folder, 0755)) {
        // Readable by the service account whatever the mode mask; through a descriptor, so a
        // name swapped in meanwhile is never followed.
        UniqueFd fd = openFolderNoFollow(folder);
        if (fd.valid()) setOpenFileMode(fd.get(), 0755);
    } else if (errno != EEXIST) {
        if (why) *why = folder + ": " + std::strerror(errno);
        return false;
    }
    return isTrustedEntry(folder, why);
}

std::string runtimeFolder() {
    return machineRoot() + "/run/aircaster";
}

std::string sharedDataFolder() {
    std::string common = commonAppDataFolder();
    makeFolders(common, 0755);
    std::string maker = joinPath(common, kMaker);
    ensureFolder(maker, kSharedFolderMode);
    std::string product = joinPath(maker, kProduct);
    ensureFolder(product, kSharedFolderMode);
    return product;
}

std::string sharedSubfolder(std::string_view name) {
    std::string folder = joinPath(sharedDataFolder(), name);
    ensureFolder(folder, kSharedFolderMode);
    return folder;
}

std::string logFolder() {
    static const std::string folder = [] {
        std::string base = userAppDataFolder();
        if (base.empty()) base = commonAppDataFolder();
        std::string path = joinPath(joinPath(joinPath(base, kMaker), kProduct), "Logs");
        makeFolders(path, 0755);
        return path;
    }();
    return folder;
}

std::string componentFolder(std::string_view name) {
    return joinPath(joinPath(joinPath(programFilesFolder(), kMaker), "Components"), name);
}

std::string temporaryFolder() {
    std::string runtime = env("XDG_RUNTIME_DIR");
    std::string folder;
    if (!runtime.empty() && runtime[0] == '/') {
        folder = runtime + "/aircaster";
    } else {
        std::string cache = xdgFolder("XDG_CACHE_HOME", "/.cache");
        if (cache.empty()) return sharedTmpFallback();
        folder = cache + "/aircaster/tmp";
    }
    makeFolders(folder, 0700);
    // Under the user's own folders; one that is not the user's or is a link is not used.
    if (!isPrivateFolder(folder, true)) return sharedTmpFallback();
    return folder;
}

}  // namespace aircaster
