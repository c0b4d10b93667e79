/*
 * Builds small folder trees and checks the layout and the places that installPlacesFor derives
 * from them, then checks installPlaces on the test program itself. Paths in the table are
 * relative, and the loop puts the temporary root in front of both the input and the expected
 * results. The desktop modules and setup programs named there are never created, because the
 * markers alone decide.
 */
#include "core/install_layout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/temp_folder.h"
#include "testing/wait_until.h"

namespace aircaster {
namespace {

// Each row has a top folder of its own (usr, build, opt, x, f, s), so all of them can share one
// temporary root without the markers of one row reaching another.
TEST(InstallLayout, EachLayoutIsFoundFromTheProgramsFolderAndWhatLiesAroundIt) {
    testing::TempFolder root;
    const std::string r = root.path();
    struct Case {
        const char* what;
        std::vector<std::string> folders;  // made under the temporary folder
        std::vector<std::string> files;
        std::string programFolder;
        InstallLayout layout;
        std::string module, library, help, setup;
    } cases[] = {
        {"system folders",
         {"usr/bin", "usr/lib/aircaster"},
         {},
         "usr/bin",
         InstallLayout::SystemFolders,
         "usr/lib/aircaster/aircaster-desktop.so",
         "usr/lib/aircaster",
         "usr/share/aircaster/help",
         "usr/lib/aircaster/aircaster-component-setup"},
        // A build folder beside a system-like lib/ is still a build tree: lib/aircaster is absent.
        {"build tree",
         {"build/bin", "build/lib"},
         {"build/CMakeCache.txt"},
         "build/bin",
         InstallLayout::BuildTree,
         "build/bin/aircaster-desktop.so",
         "build/lib",
         "build/bin/help",
         "build/bin/aircaster-component-setup"},
        {"installation folder",
         {"opt/Quillmere/Aircaster/lib"},
         {},
         "opt/Quillmere/Aircaster",
         InstallLayout::InstallFolder,
         "opt/Quillmere/Aircaster/aircaster-desktop.so",
         "opt/Quillmere/Aircaster/lib",
         "opt/Quillmere/Aircaster/help",
         "opt/Quillmere/Aircaster/aircaster-component-setup"},
        // A folder named bin with neither marker is an installation folder of that name.
        {"bin without markers",
         {"x/bin"},
         {},
         "x/bin",
         InstallLayout::InstallFolder,
         "x/bin/aircaster-desktop.so",
         "x/bin/lib",
         "x/bin/help",
         "x/bin/aircaster-component-setup"},
        // A file named like the system folder does not make the system layout, and a folder
        // that only ends in "bin" is not bin/.
        {"lib/aircaster is a file",
         {"f/bin", "f/lib"},
         {"f/lib/aircaster"},
         "f/bin",
         InstallLayout::InstallFolder,
         "f/bin/aircaster-desktop.so",
         "f/bin/lib",
         "f/bin/help",
         "f/bin/aircaster-component-setup"},
        {"folder ending in bin",
         {"s/sbin", "s/lib/aircaster"},
         {},
         "s/sbin",
         InstallLayout::InstallFolder,
         "s/sbin/aircaster-desktop.so",
         "s/sbin/lib",
         "s/sbin/help",
         "s/sbin/aircaster-component-setup"},
    };
    for (const Case& c : cases) {
        // Folders come before files, because opening a stream does not create missing parents:
        // f/lib must exist before f/lib/aircaster can be written.
        for (const auto& f : c.folders) std::filesystem::create_directories(r + "/" + f);
        // The unnamed stream closes at the end of the statement, so the file is in place before
        // the layout is looked up. Its content does not matter.
        for (const auto& f : c.files) std::ofstream(r + "/" + f) << "x";
        // No slash may follow the folder: "/bin" is matched at the very end, and "usr/bin/" would
        // be taken for an installation folder.
        const InstallPlaces p = installPlacesFor(r + "/" + c.programFolder);
        EXPECT_EQ(p.layout, c.layout) << c.what;
        EXPECT_EQ(p.programFolder, r + "/" + c.programFolder) << c.what;
        EXPECT_EQ(p.desktopModule, r + "/" + c.module) << c.what;
        EXPECT_EQ(p.libraryFolder, r + "/" + c.library) << c.what;
        EXPECT_EQ(p.helpFolder, r + "/" + c.help) << c.what;
        EXPECT_EQ(p.componentSetup, r + "/" + c.setup) << c.what;
    }
}

// Depends on where the test runs: its folder must be the build's bin, with CMakeCache.txt in the
// parent, and lib/aircaster must not exist there, as the system layout is tried first.
TEST(InstallLayout, TheRunningTestIsInABuildTree) {
    const InstallPlaces& p = installPlaces();
    EXPECT_EQ(p.layout, InstallLayout::BuildTree);
    // Compared as text. The running program's path comes with symbolic links resolved, so
    // AIRCASTER_BIN_DIR has to be spelled without them to match.
    EXPECT_EQ(p.programFolder, AIRCASTER_BIN_DIR);
    EXPECT_EQ(runningProgramPath(), std::string(AIRCASTER_BIN_DIR) + "/core_tests");
    // In a build tree the libraries lie beside bin, hence the parent folder; an installation
    // folder would have them inside.
    EXPECT_EQ(p.libraryFolder,
              std::filesystem::path(AIRCASTER_BIN_DIR).parent_path().string() + "/lib");
}

}  // namespace
}  // namespace aircaster
