#include "ui/open_pages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "core/install_layout.h"
#include "install/package_format.h"

namespace aircaster {
namespace {

// The pages the window's Help menu and buttons, the settings pages, their dialogs and the
// routing link open.
const char* const kOpenedPages[] = {"index", "general", "live",   "recordings",
                                    "other", "source",  "routing"};

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each page opened is in the help folder of a build tree (where this test runs from) and is
// a file of the install package, which puts it in help/ of the installation folder: the
// folder where an installed program looks.
TEST(HelpPages, EveryPageOpenedIsInTheBuildTreeAndInTheInstallation) {
    EXPECT_EQ(installPlaces().layout, InstallLayout::BuildTree);
    const std::string installed = "/opt/Quillmere/Aircaster";
    EXPECT_EQ(installPlacesFor(installed).helpFolder, installed + "/help");
    for (const char* page : kOpenedPages) {
        SCOPED_TRACE(page);
        const std::string path = helpPagePath(page);
        EXPECT_EQ(path, installPlaces().helpFolder + "/" + page + ".html");
        EXPECT_TRUE(std::filesystem::is_regular_file(path));
        const std::string packaged = std::string("help/") + page + ".html";
        bool inPackage = false;
        for (const PackageFile& file : kPackageFiles)
            inPackage = inPackage || file.name == packaged;
        EXPECT_TRUE(inPackage) << packaged;
    }
}

// Every help file is packaged, and every page's links, stylesheet and scripts name files of
// the help folder, so no page of an installation leads nowhere.
TEST(HelpPages, EveryLinkOfEveryPageNamesAHelpFile) {
    const std::string sources = std::string(AIRCASTER_SOURCE_DIR) + "/resources/help";
    const std::regex reference(R"re((?:href|src)="([^"#:]+)(?:#[^"]*)?")re");
    int pages = 0;
    for (const auto& entry : std::filesystem::directory_iterator(sources)) {
        const std::string name = entry.path().filename();
        SCOPED_TRACE(name);
        bool inPackage = false;
        for (const PackageFile& file : kPackageFiles) {
            inPackage = inPackage || file.name == "help/" + name;
        }
        EXPECT_TRUE(inPackage);
        if (entry.path().extension() != ".html") continue;
        ++pages;
        const std::string text = readAll(entry.path());
        for (const char* needed : {"hlp.css", "hlphead.js", "hlpfoot.js"}) {
            EXPECT_NE(text.find(std::string("\"") + needed + "\""), std::string::npos) << needed;
        }
        for (std::sregex_iterator it(text.begin(), text.end(), reference), end; it != end; ++it) {
            const std::string target = (*it)[1];
            EXPECT_TRUE(std::filesystem::is_regular_file(sources + "/" + target)) << target;
        }
    }
    EXPECT_EQ(pages, 9);
}

}  // namespace
}  // namespace aircaster
