#include "install/register_installation.h"

#include <gtest/gtest.h>

#include "core/components.h"
#include "core/setting_names.h"
#include "core/settings.h"
#include "install/install_test_support.h"
#include "net/trust_settings.h"
#include "platform/path_trust.h"
#include "platform/settings_hive.h"
#include "resources/resource.h"
#include "shell/service_control.h"
#include "shell/startup_choice.h"
#include "testing/wait_until.h"

namespace aircaster {
namespace {

using namespace testing;

// desktop-file-validate's verdict on a desktop entry: empty when it has nothing to say.
std::string validate(const std::string& path) {
    std::string output;
    const int status = runShell("desktop-file-validate " + quoted(path), &output);
    if (status != 0 && output.empty()) output = "desktop-file-validate failed";
    return output;
}

class Registration : public InstallFixture {
protected:
    std::string encoderPath() const {
        return joinPath(componentFolder(kEncoderComponent), kEncoderFileName);
    }
};

// Every entry the installation leaves: the two markers, the icon, the menu and desktop entries,
// the uninstall entry, the start at log-on, the service, the encoder and its registration and
// trust.conf.
TEST_F(Registration, LeavesEveryEntry) {
    std::string why;
    ASSERT_TRUE(registerInstallation(folder, user, &why)) << why;
    EXPECT_EQ(why, "");

    const std::string uninst = readAll(joinPath(folder, kUninstallerFileName));
    EXPECT_EQ(uninst, programBytes + std::string("\x0f\x0f\xf0\xf0", 4));
    EXPECT_EQ(readAll(program), programBytes + std::string(4, '\0'));
    EXPECT_EQ(std::filesystem::status(joinPath(folder, kUninstallerFileName)).permissions(),
              std::filesystem::perms(0755));

    const auto icon = findResource(kPngResourceType, kIcon32Id);
    EXPECT_EQ(readAll(joinPath(folder, kIconFileName)),
              std::string(reinterpret_cast<const char*>(icon.data()), icon.size()));

    for (const std::string& entry : {menuEntryPath(), desktopShortcut()}) {
        SCOPED_TRACE(entry);
        ASSERT_TRUE(isRegular(entry));
        EXPECT_EQ(validate(entry), "");
        const std::string text = readAll(entry);
        EXPECT_NE(text.find("Exec=\"" + program + "\"\n"), std::string::npos) << text;
        EXPECT_NE(text.find("Icon=" + joinPath(folder, kIconFileName) + "\n"), std::string::npos);
    }
    struct stat st {};
    ASSERT_EQ(stat(desktopShortcut().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kUserId);
    ASSERT_EQ(stat(menuEntryPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    std::string reason;
    EXPECT_TRUE(isTrustedPath(uninstallEntryPath(), &reason)) << reason;
    SettingsHive entry(uninstallEntryPath());
    EXPECT_EQ(entry.read(kUninstallKey, "DisplayName"), "Aircaster Uninstall");
    EXPECT_EQ(entry.read(kUninstallKey, "UninstallString"), joinPath(folder, kUninstallerFileName));

    const std::string autostart = machineAutostartFolder() + "/AircasterRun.desktop";
    EXPECT_EQ(validate(autostart), "");
    EXPECT_NE(readAll(autostart).find("\"" + program + "\" -logon"), std::string::npos);

    auto manager = openServiceManager(servicePlaces(), ServiceAccess::Connect);
    ASSERT_TRUE(manager);
    EXPECT_TRUE(manager->exists(kServiceName));
    EXPECT_TRUE(readBool(setting::kServiceEnabled));

    // The encoder written out is the one the build made, and registered where root looks.
    // The encoder written out is a working encoder: one second of silence on its live
    // command line gives MP3 frames.
    std::string frames;
    EXPECT_EQ(runShell("(head -c 176400 /dev/zero | " + liveEncoderCommandLine(encoderPath(), 32) +
                           " 2>/dev/null)",
                       &frames),
              0);
    ASSERT_GT(frames.size(), 100u);
    EXPECT_EQ(static_cast<uint8_t>(frames[0]), 0xFF);
    EXPECT_EQ(static_cast<uint8_t>(frames[1]) & 0xE0, 0xE0);
    EXPECT_EQ(machineComponentValue(componentEntry(kEncoderComponent).keyPath, "Path"),
              encoderPath());
    EXPECT_EQ(readAll(trustFile()), defaultTrustText());
    EXPECT_TRUE(isTrustedPath(trustFile(), &reason)) << reason;

    // Each folder the installation made is root's and 0755.
    for (const std::string& made : {folder, componentFolder(kEncoderComponent),
                                    applicationsFolder(), machineAutostartFolder()}) {
        ASSERT_EQ(lstat(made.c_str(), &st), 0) << made;
        EXPECT_EQ(st.st_uid, 0u) << made;
        EXPECT_EQ(st.st_mode & 07777, 0755u) << made;
    }
}

// After the installation the program starts for the installing user, in that user's home
// and with its display, when the environment names one; without a known user nothing needs
// the user.
TEST_F(Registration, StartsTheProgramForTheUserWhenThereIsADisplay) {
    // A program that says who started it, how, and where; it ends before the marker bytes.
    const std::string marker = userHome + "/started";
    writeText(program,
              "#!/bin/sh\necho \"$(id -u) $1 $HOME $DISPLAY $(pwd)\" > \"$HOME/started\"\nexit 0\n",
              0755);
    user.display = ":97";
    std::string why;
    registerInstallation(folder, user, &why);
    ASSERT_TRUE(startAfterInstall(folder, user, &why)) << why;
    ASSERT_TRUE(waitForFile(marker, 20000)) << why;
    // Written whole once the line is complete.
    std::string line;
    testing::waitUntil([&] { return (line = readAll(marker)).find('\n') != std::string::npos; },
                       10000);
    EXPECT_EQ(line, "65534 -install " + userHome + " :97 " + userHome + "\n");

    // No user: the steps that are the machine's are all done, and there is no shortcut.
    std::filesystem::remove(desktopShortcut());
    ASSERT_TRUE(registerInstallation(folder, std::nullopt, &why)) << why;
    EXPECT_TRUE(startAfterInstall(folder, std::nullopt, &why)) << why;
    EXPECT_FALSE(exists(desktopShortcut()));
    EXPECT_TRUE(isRegular(menuEntryPath()));
}

// trust.conf: kept when it passes the trust check, written when missing, replaced otherwise.
TEST_F(Registration, KeepsATrustedTrustFileAndReplacesAnyOther) {
    const std::string custom = "ComponentHost=components.example.org\n";
    struct Case {
        const char* name;
        std::function<void(Registration&)> prepare;
        bool kept;
    } cases[] = {
        {"missing", [](Registration&) {}, false},
        {"trusted", [&](Registration&) { writeText(trustFile(), custom, 0644); }, true},
        {"writable by others", [&](Registration&) { writeText(trustFile(), custom, 0666); }, false},
        {"a link", [](Registration& f) { f.plantLink(trustFile(), f.victim); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(trustFile());
        makeTrustedFolder(nullptr);
        c.prepare(*this);
        std::string why;
        registerInstallation(folder, user, &why);
        EXPECT_TRUE(isRegular(trustFile()));
        EXPECT_EQ(readAll(trustFile()), c.kept ? custom : defaultTrustText());
        std::string reason;
        EXPECT_TRUE(isTrustedPath(trustFile(), &reason)) << reason;
        writeText(program, programBytes, 0755);
    }
    expectVictimsIntact();
}

// A link planted where the installation writes a file is replaced, never written through; a
// link in place of a folder it writes in is refused.
TEST_F(Registration, FollowsNoLinkPlantedAtAPathItWrites) {
    const std::vector<std::string> files = {
        joinPath(folder, kUninstallerFileName),
        joinPath(folder, kIconFileName),
        menuEntryPath(),
        uninstallEntryPath(),
        machineAutostartFolder() + "/AircasterRun.desktop",
        encoderPath(),
        trustFile(),
    };
    for (const std::string& path : files) plantLink(path, victim);
    plantLink(desktopShortcut(), victim);
    lchown(desktopShortcut().c_str(), kUserId, kUserId);
    std::string why;
    EXPECT_TRUE(registerInstallation(folder, user, &why)) << why;
    for (const std::string& path : files) EXPECT_TRUE(isRegular(path)) << path;
    EXPECT_TRUE(isRegular(desktopShortcut()));
    expectVictimsIntact();

    // Folders: the component's folder and the user's desktop folder as links to a folder of
    // root's. Nothing is written into it, and the program is not marked through a link.
    std::filesystem::remove_all(componentFolder(kEncoderComponent));
    plantLink(componentFolder(kEncoderComponent), victimFolder);
    plantLink(userHome + "/Desktop", victimFolder);
    lchown((userHome + "/Desktop").c_str(), kUserId, kUserId);
    writeText(program + ".real", programBytes, 0755);
    plantLink(program, program + ".real");
    why.clear();
    EXPECT_FALSE(registerInstallation(folder, user, &why));
    EXPECT_NE(why.find(componentFolder(kEncoderComponent)), std::string::npos) << why;
    EXPECT_EQ(readAll(program + ".real"), programBytes);
    expectVictimsIntact();

    // The installation folder itself as a link: nothing is registered.
    const std::string real = folder + ".real";
    std::filesystem::rename(folder, real);
    plantLink(folder, real);
    std::filesystem::remove(uninstallEntryPath());
    why.clear();
    EXPECT_FALSE(registerInstallation(folder, user, &why));
    EXPECT_FALSE(exists(uninstallEntryPath()));
}

TEST(InstallingUser, IsTheOneSudoOrPkexecNames) {
    struct Case {
        const char* sudo;
        const char* pkexec;
        std::optional<uid_t> uid;
    } cases[] = {
        {"nobody", nullptr, 65534},
        {nullptr, "65534", 65534},
        {"root", "65534", 0},
        {nullptr, "65534x", std::nullopt},
        {nullptr, nullptr, std::nullopt},
        {"no-such-user-here", nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sudo ? c.sudo : "-") + " " + (c.pkexec ? c.pkexec : "-"));
        c.sudo ? setenv("SUDO_USER", c.sudo, 1) : unsetenv("SUDO_USER");
        c.pkexec ? setenv("PKEXEC_UID", c.pkexec, 1) : unsetenv("PKEXEC_UID");
        setenv("DISPLAY", ":5", 1);
        setenv("XAUTHORITY", "/home/x/.Xauthority", 1);
        auto user = installingUser();
        ASSERT_EQ(user.has_value(), c.uid.has_value());
        if (!user) continue;
        EXPECT_EQ(user->account.uid, *c.uid);
        EXPECT_EQ(user->display, ":5");
        EXPECT_EQ(user->xauthority, "/home/x/.Xauthority");
    }
    unsetenv("SUDO_USER");
    unsetenv("PKEXEC_UID");
    unsetenv("DISPLAY");
    unsetenv("XAUTHORITY");
}

TEST(InstallingUser, DesktopFolderComesFromUserDirsWithinTheHome) {
    TempFolder home;
    struct Case {
        const char* line;  // nullptr: no user-dirs.dirs
        std::string folder;
    } cases[] = {
        {nullptr, home / "Desktop"},
        {"XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"", home / "Schreibtisch"},
        {"XDG_DESKTOP_DIR=\"\"", home / "Desktop"},
        {"XDG_DESKTOP_DIR=\"/etc\"", home / "Desktop"},
        {"XDG_DESKTOP_DIR=\"$HOME/../../etc\"", home / "Desktop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line ? c.line : "none");
        std::filesystem::remove(home / ".config/user-dirs.dirs");
        if (c.line)
            writeText(home / ".config/user-dirs.dirs", std::string("# made\n") + c.line + "\n");
        EXPECT_EQ(desktopFolderOf(home.path()), c.folder);
    }
}

}  // namespace
}  // namespace aircaster
