/*
 * Derives the install places from the program's folder by looking for markers on disk in a fixed
 * order: the system folder first, then a CMake cache, else a plain installation folder. The
 * resulting paths are not checked for existence. installPlaces does this once for the running
 * program and keeps the answer, so later changes on disk go unnoticed by that process.
 */
#include "core/install_layout.h"

#include "platform/file_system.h"
#include "platform/this_process.h"

namespace aircaster {

namespace {

bool isFolder(const std::string& path) {
    const std::optional<FileFacts> facts = pathFacts(path);
    return facts && facts->isFolder();
}

bool isFile(const std::string& path) {
    const std::optional<FileFacts> facts = pathFacts(path);
    return facts && facts->isRegularFile();
}

// PREFIX of a folder PREFIX/bin ("/usr" for "/usr/bin", "" for "/bin"); false for a folder
// of another name.
bool binPrefix(const std::string& folder, std::string* prefix) {
    constexpr std::string_view kBin = "/bin";
    // The length test must come first, as the subtraction would wrap around for a shorter folder.
    // "/usr/sbin" fails because its last four characters are "sbin", without the slash.
    if (folder.size() < kBin.size() ||
        folder.compare(folder.size() - kBin.size(), kBin.size(), kBin.data(), kBin.size()) != 0) {
        return false;
    }
    *prefix = folder.substr(0, folder.size() - kBin.size());
    return true;
}

std::string inFolder(const std::string& folder, std::string_view name) {
    std::string path = folder;
    // Keeps "/" from giving a double slash.
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    return path;
}

}  // namespace

InstallPlaces installPlacesFor(const std::string& programFolder) {
    InstallPlaces p;
    p.programFolder = programFolder;
    std::string prefix;
    if (binPrefix(programFolder, &prefix)) {
        const std::string system = inFolder(prefix + "/lib", kSystemFolderName);
        // Tested before the build tree, so this layout wins when both markers are present. A plain
        // file of that name does not count.
        if (isFolder(system)) {
            p.layout = InstallLayout::SystemFolders;
            p.desktopModule = inFolder(system, kDesktopModuleName);
            p.libraryFolder = system;
            p.helpFolder = inFolder(inFolder(prefix + "/share", kSystemFolderName), "help");
            p.componentSetup = inFolder(system, kComponentSetupName);
            return p;
        }
        if (isFile(prefix + "/CMakeCache.txt")) {
            p.layout = InstallLayout::BuildTree;
            p.desktopModule = inFolder(programFolder, kDesktopModuleName);
            p.libraryFolder = prefix + "/lib";
            p.helpFolder = inFolder(programFolder, "help");
            p.componentSetup = inFolder(programFolder, kComponentSetupName);
            return p;
        }
    }
    // A bin folder without markers also ends here, and its libraries are then expected inside it,
    // as in x/bin/lib.
    p.layout = InstallLayout::InstallFolder;
    p.desktopModule = inFolder(programFolder, kDesktopModuleName);
    p.libraryFolder = inFolder(programFolder, "lib");
    p.helpFolder = inFolder(programFolder, "help");
    p.componentSetup = inFolder(programFolder, kComponentSetupName);
    return p;
}

const InstallPlaces& installPlaces() {
    static const InstallPlaces places = [] {
        std::string program = runningProgramPath();
        const size_t slash = program.rfind('/');
        // "/aircaster" has its slash at 0 and gives "/", where substr would give an empty folder;
        // an unreadable program path is empty and gives ".".
        std::string folder = slash == std::string::npos ? std::string(".")
                             : slash == 0               ? std::string("/")
                                                        : program.substr(0, slash);
        return installPlacesFor(folder);
    }();
    return places;
}

std::string runningProgramPath() {
    return programFilePath();
}

}  // namespace aircaster
