#include "install/uninstall_all.h"

#include <gtest/gtest.h>

#include "core/components.h"
#include "core/settings.h"
#include "install/install_test_support.h"
#include "install/package_format.h"
#include "net/trust_settings.h"
#include "shell/service_control.h"
#include "shell/startup_choice.h"

namespace aircaster {
namespace {

using namespace testing;

class Uninstall : public InstallFixture {
public:
    void SetUp() override {
        InstallFixture::SetUp();
        if (IsSkipped()) return;
        // The package's files, as an installation leaves them.
        for (const PackageFile& file : kPackageFiles) {
            if (file.name != kProgramFileName) writeText(joinPath(folder, file.name), "file\n");
        }
        std::string why;
        ASSERT_TRUE(registerInstallation(folder, user, &why)) << why;
        writeBool(setting::kServiceEnabled, true);
        // What the user and the station made meanwhile.
        writeText(userAutostart(), "[Desktop Entry]\n");
        writeText(userHive(), "[Software\\Quillmere\\Aircaster\\MainWindow]\n");
        chownTree(userHome);
        writeText(joinPath(sharedDataFolder(), "High/show.mp3"), "recording\n");
        writeText(joinPath(logFolder(), "today.log"), "log\n");
    }

    std::string userAutostart() const {
        return userHome + "/.config/autostart/" + std::string(kRunEntryName) + ".desktop";
    }
    std::string userHive() const { return userHome + "/.config/aircaster/user.reg"; }
    std::string encoderPath() const {
        return joinPath(componentFolder(kEncoderComponent), kEncoderFileName);
    }

    // Everything an installation made is gone.
    void expectRemoved() {
        for (const std::string& path :
             {joinPath(folder, kProgramFileName), joinPath(folder, kUninstallerFileName),
              joinPath(folder, kIconFileName), joinPath(folder, "help"), joinPath(folder, "lib"),
              joinPath(folder, "aircaster-desktop.so"), menuEntryPath(), desktopShortcut(),
              uninstallEntryPath(), machineAutostartFolder() + "/AircasterRun.desktop",
              userAutostart(), userHive(), machineHivePath()}) {
            EXPECT_FALSE(exists(path)) << path;
        }
        auto manager = openServiceManager(servicePlaces(), ServiceAccess::Connect);
        ASSERT_TRUE(manager);
        EXPECT_FALSE(manager->exists(kServiceName));
    }

    // What an uninstallation keeps.
    void expectKept() {
        EXPECT_TRUE(isRegular(encoderPath()));
        EXPECT_EQ(machineComponentValue(componentEntry(kEncoderComponent).keyPath, "Path"),
                  encoderPath());
        EXPECT_EQ(readAll(trustFile()), defaultTrustText());
        EXPECT_EQ(readAll(joinPath(sharedDataFolder(), "High/show.mp3")), "recording\n");
        EXPECT_EQ(readAll(joinPath(logFolder(), "today.log")), "log\n");
    }
};

// With nothing else in it, the installation folder goes; a help.old folder (and a hidden
// entry) is left alone, and the folder with it.
TEST_F(Uninstall, RemovesWhatTheInstallationMadeAndKeepsTheRest) {
    struct Case {
        const char* name;
        std::vector<std::string> extra;  // made in the installation folder before
        bool folderStays;
    } cases[] = {
        {"nothing else", {}, false},
        {"help.old and a hidden file", {"help.old/index.html", ".keep", "notes.txt"}, true},
        {"a subfolder of the user's", {"Extras/readme", "more/deeper/file"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& extra : c.extra) writeText(joinPath(folder, extra), "extra\n");
        ASSERT_TRUE(uninstallAll(folder, user));
        expectRemoved();
        expectKept();
        EXPECT_EQ(exists(folder), c.folderStays);
        if (c.folderStays) {
            EXPECT_EQ(readAll(joinPath(folder, "help.old/index.html")), "extra\n");
            EXPECT_TRUE(exists(joinPath(folder, ".keep")));
            EXPECT_FALSE(exists(joinPath(folder, "notes.txt")));
        }
        // The next case starts from a fresh installation.
        std::filesystem::remove_all(folder);
        SetUp();
    }
}

// A link planted at a path the uninstaller deletes is removed as a link: what it points to,
// in a folder of root's, stays.
TEST_F(Uninstall, FollowsNoLinkPlantedAtAPathItDeletes) {
    const std::vector<std::string> files = {
        joinPath(folder, kUninstallerFileName),
        joinPath(folder, "help/index.html"),
        joinPath(folder, "aircaster-desktop.so"),
        menuEntryPath(),
        uninstallEntryPath(),
        machineAutostartFolder() + "/AircasterRun.desktop",
        machineHivePath(),
    };
    for (const std::string& path : files) plantLink(path, victim);
    plantLink(joinPath(folder, "lib"), victimFolder);
    plantLink(joinPath(folder, "Extras"), victimFolder);
    for (const std::string& path : {desktopShortcut(), userAutostart(), userHive()}) {
        plantLink(path, victim);
        lchown(path.c_str(), kUserId, kUserId);
    }
    EXPECT_TRUE(uninstallAll(folder, user));
    for (const std::string& path : files) EXPECT_FALSE(exists(path)) << path;
    EXPECT_FALSE(exists(joinPath(folder, "lib")));
    EXPECT_FALSE(exists(desktopShortcut()));
    EXPECT_FALSE(exists(userHive()));
    expectVictimsIntact();

    // The installation folder as a link to a folder: nothing in the folder it names goes.
    std::filesystem::remove_all(folder);
    plantLink(folder, victimFolder);
    EXPECT_FALSE(uninstallAll(folder, user));
    expectVictimsIntact();
}

// The installed uninstaller, run without arguments as root with LQUIET, leaves its copy in
// the private temporary folder, and the copy removes the installation, the uninstaller too.
// Run by a user who may not own the machine's files, it changes nothing.
TEST_F(Uninstall, TheInstalledUninstallerRemovesTheInstallationThroughItsCopy) {
    const std::string built = std::string(AIRCASTER_BIN_DIR) + "/aircaster";
    std::filesystem::copy_file(built, program, std::filesystem::copy_options::overwrite_existing);
    std::string why;
    ASSERT_TRUE(registerInstallation(folder, std::nullopt, &why)) << why;
    const std::string uninstaller = joinPath(folder, kUninstallerFileName);

    std::string output;
    EXPECT_EQ(runShell("setpriv --reuid=65534 --regid=65534 --clear-groups " + quoted(uninstaller) +
                           " </dev/null",
                       &output),
              1);
    EXPECT_NE(output.find(kAdministratorMessage), std::string::npos) << output;
    EXPECT_TRUE(isRegular(uninstaller));

    output.clear();
    EXPECT_EQ(runShell("env LQUIET=1 " + quoted(uninstaller) + " </dev/null", &output), 0)
        << output;
    EXPECT_FALSE(exists(folder)) << output;
    EXPECT_FALSE(exists(uninstallEntryPath()));
    const std::string copy = joinPath(temporaryFolder(), kUninstallerFileName);
    EXPECT_EQ(readAll(copy), readAll(built) + std::string("\x0f\x0f\xf0\xf0", 4));
    expectKept();
}

}  // namespace
}  // namespace aircaster
