/*
 * Checks how the role of a start is chosen, without running any role: tables of arguments, marker
 * and service setting go through decideStart, and small files go through readRoleMarker. The
 * tables pin down the order of precedence: "-service" first, then "--help" and "--version", then
 * the marker, then the file name, and the desktop for whatever is left.
 */
#include "shell/entry_point.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/temp_folder.h"
#include "testing/wait_until.h"

namespace aircaster {
namespace {

TEST(EntryPoint, TheArgumentsAndTheTrailerChooseTheRole) {
    struct Case {
        std::vector<std::string> args;
        uint32_t magic;
        bool enabled;
        Role role;
        bool wait, hidden;
    };
    // The file name holds no "setup", so with a magic of 0 only the arguments can lead away from
    // the desktop role.
    const std::string p = "/opt/Quillmere/Aircaster/aircaster";
    // Rows that meet two conditions show which one wins: "-service" with kInstallerMagic gives
    // Service, as decideStart returns before it looks at the marker. "-logon" followed by "x"
    // makes three arguments, so the wait, which needs exactly two, is off while hidden stays on.
    const Case cases[] = {
        {{p, "-service"}, 0, true, Role::Service, false, false},
        {{p, "-service", "x"}, kInstallerMagic, true, Role::Service, false, false},  // first
        {{p, "-Service"}, 0, true, Role::Desktop, false, false},   // case-sensitive
        {{p, " -service"}, 0, true, Role::Desktop, false, false},  // exact
        {{p}, 0, true, Role::Desktop, false, false},
        {{p, "-logon"}, 0, true, Role::Desktop, true, true},
        {{p, "-logon"}, 0, false, Role::Desktop, false, true},  // service not meant to start
        {{p, "-logon", "x"}, 0, true, Role::Desktop, false, true},
        {{p, "-install"}, 0, true, Role::Desktop, false, false},
        {{p, "--help"}, 0, true, Role::Help, false, false},
        {{p, "--version", "x"}, kInstallerMagic, true, Role::Version, false, false},
        {{"/tmp/setup", "--help"}, 0, true, Role::Help, false, false},
        {{p, "-help"}, 0, true, Role::Desktop, false, false},        // exact
        {{p, "x", "--help"}, 0, true, Role::Desktop, false, false},  // argument 1 only
        {{p, "-u"}, kInstallerMagic, true, Role::Installer, false, false},
        {{p}, kUninstallerMagic, true, Role::Uninstaller, false, false},
        {{"/tmp/aircaster-setup"}, 0, true, Role::CorruptPackage, false, false},
        {{"/tmp/setup.exe"}, 0, true, Role::CorruptPackage, false, false},
        {{"/tmp/aircaster-1.01-setup"}, 0, true, Role::CorruptPackage, false, false},
        {{"/tmp/Setup.exe"}, 0, true, Role::Desktop, false, false},              // case-sensitive
        {{"/tmp/setup"}, kInstallerMagic, true, Role::Installer, false, false},  // magic decides
        {{"/tmp/mysetup/aircaster"}, 0, true, Role::Desktop, false, false},  // only the file name
    };
    for (const auto& c : cases) {
        StartDecision d = decideStart(c.args, c.magic, c.enabled);
        // The last argument labels a failure but is not unique: two rows end in "-logon" and
        // differ in the service setting.
        std::string what = c.args.back();
        EXPECT_EQ(d.role, c.role) << what;
        EXPECT_EQ(d.waitForService, c.wait) << what;
        EXPECT_EQ(d.hidden, c.hidden) << what;
    }
}

TEST(EntryPoint, TheWholeFileNameMarksAPackageAndTheLastFourBytesItsRole) {
    // Without a marker, which names make a package that lost its trailer.
    struct Case {
        const char* path;
        bool package;
    };
    const Case cases[] = {
        {"/opt/a/setup.exe", true},
        {"/opt/a/aircaster", false},
        {"/opt/a/.setup", true},
        {"/opt/a/a.setup.c", true},
        {"setup.tar.gz", true},
        {"/opt/setup.d/x", false},
        {"/home/u/aircaster-1.01-setup", true},
        {"/home/u/aircaster-1.01-Setup", false},  // case-sensitive
    };
    // With one argument and a magic of 0, neither a flag nor a marker can decide, so the file name
    // alone does: "/opt/setup.d/x" has the word only in its folder and is no package.
    for (const auto& c : cases) {
        const std::vector<std::string> args = {c.path};
        EXPECT_EQ(decideStart(args, 0, true).role == Role::CorruptPackage, c.package) << c.path;
    }

    testing::TempFolder folder;
    // The bytes F0 F0 0F 0F, lowest first, make 0x0F0FF0F0. The temporary stream closes its file
    // at the end of the statement, so the bytes are written out before the marker is read.
    std::ofstream(folder / "package", std::ios::binary)
        << "program" << std::string("\xF0\xF0\x0F\x0F", 4);
    // Three bytes cannot hold a marker, so the size check answers 0 before anything is read.
    std::ofstream(folder / "short", std::ios::binary) << "abc";
    EXPECT_EQ(readRoleMarker(folder / "package"), kInstallerMagic);
    // 0 is also kInstalledMarker, so a file that is too short or missing counts as one without a
    // special role.
    EXPECT_EQ(readRoleMarker(folder / "short"), 0u);
    EXPECT_EQ(readRoleMarker(folder / "missing"), 0u);
}

}  // namespace
}  // namespace aircaster
