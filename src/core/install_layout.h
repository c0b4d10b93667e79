#pragma once
// Where the program finds the files that are installed with it, found from the folder that
// holds the running program, so that one build works in each of the three places it runs from:
//   - a build tree: bin/ with the programs and the desktop module, lib/ beside bin/ with the
//     libraries, bin/help with the help pages;
//   - an installation folder (/opt/Quillmere/Aircaster): the programs, the desktop module and
//     the component setup together, lib/ and help/ inside it;
//   - the system's folders (/usr/bin): the programs in PREFIX/bin, the desktop module, the
//     libraries and the component setup in PREFIX/lib/aircaster, the help pages in
//     PREFIX/share/aircaster/help.
#include <string>
#include <string_view>

namespace aircaster {

enum class InstallLayout { BuildTree, InstallFolder, SystemFolders };

struct InstallPlaces {
    InstallLayout layout = InstallLayout::InstallFolder;
    std::string programFolder;   // aircaster and aircasterctl
    std::string desktopModule;   // the desktop window's module (aircaster-desktop.so)
    std::string libraryFolder;   // the Real Audio core library
    std::string helpFolder;      // index.html and the other help pages
    std::string componentSetup;  // aircaster-component-setup
};

inline constexpr std::string_view kDesktopModuleName = "aircaster-desktop.so";
inline constexpr std::string_view kComponentSetupName = "aircaster-component-setup";
// The folder name of the system layout, below PREFIX/lib and PREFIX/share.
inline constexpr std::string_view kSystemFolderName = "aircaster";

// The places for a program in `programFolder` (absolute, without a trailing slash). The
// layout is the system's when the folder is PREFIX/bin and PREFIX/lib/aircaster is a folder,
// a build tree when the folder is bin/ of a CMake build folder, and an installation folder
// otherwise.
InstallPlaces installPlacesFor(const std::string& programFolder);
// The places of the running program, computed once per process.
const InstallPlaces& installPlaces();

// The running program file (the target of /proc/self/exe); empty when it cannot be read.
std::string runningProgramPath();

}  // namespace aircaster
