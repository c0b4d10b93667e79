/*
 * Registers components under temporary roots and checks what lookups, refusals and stored files
 * then look like. Most cases first prove that a registration works, then change one thing, such as
 * a mode, an owner or a link, and expect the lookup to find nothing. Which user runs the tests
 * matters: some cases need root and are skipped otherwise. The test of a user's own registrations
 * runs in a forked child, since it changes the user and a switch that cannot be turned back. The
 * last test leaves registration aside and checks the paths themselves, using a real library and
 * hand-made ELF headers.
 */
#include "core/components.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "core/folders.h"
#include "core/settings.h"
#include "platform/file_system.h"
#include "platform/this_process.h"
#include "testing/files.h"
#include "testing/forked_child.h"
#include "testing/loaded_libraries.h"
#include "testing/owners.h"
#include "testing/standard_error.h"
#include "testing/temp_folder.h"

namespace aircaster {
namespace {

// A failed lookup becomes a text no path would equal, so one comparison covers both results and a
// failure prints what was found.
std::string lookup(std::string_view name) {
    std::string path;
    return componentPath(name, path) ? path : std::string("<none>");
}

void writeFile(const std::string& path, const std::string& text, unsigned mode) {
    std::ofstream(path, std::ios::binary) << text;
    // Set after the file is written, because the umask may take bits away from a mode given at
    // creation.
    testing::setMode(path, mode);
}

// Every way components.reg or its folder can fail the trust check: the registration in it
// then counts as missing, the reason is on standard error, and the file is not rewritten.
TEST(Components, AFileOrFolderThatFailsTheTrustCheckRegistersNothing) {
    const struct Case {
        const char* name;
        std::function<void(const std::string& file)> damage;
        const char* reason;
        // Giving a file to another user needs root, so without it this one case is left out with a
        // notice and the others still run.
        bool rootOnly;
    } cases[] = {
        {"group-writable file", [](const std::string& f) { testing::setMode(f, 0664); },
         "may be written by its group or by others", false},
        {"other-writable file", [](const std::string& f) { testing::setMode(f, 0646); },
         "may be written by its group or by others", false},
        {"group-writable folder",
         [](const std::string& f) { testing::setMode(parentFolder(f), 0775); },
         "may be written by its group or by others", false},
        {"link in place of the file",
         [](const std::string& f) {
             // The file moves to the folder above with its contents unchanged and a link takes its
             // place, so the link is the only thing left to refuse.
             const std::string copy = parentFolder(parentFolder(f)) + "/planted.reg";
             renamePath(f, copy);
             testing::makeLink(copy, f);
         },
         "symbolic link", false},
        {"file of another owner",
         [](const std::string& f) {
             auto facts = entryFacts(f);
             // The group is kept as it was, so the owner alone differs.
             testing::setEntryOwner(f, 12345, facts ? facts->group : 0);
         },
         "owned by uid 12345", true},
    };
    for (const Case& c : cases) {
        if (c.rootOnly && !runsAsRoot()) {
            std::printf("[  NOTICE  ] case \"%s\" needs root; not checked\n", c.name);
            continue;
        }
        // Each case gets a fresh root, so the damage of one cannot make the next one fail.
        testing::ScopedAircasterRoot root;
        ASSERT_EQ(registerComponent("mp3el", "/opt/mp3enc"), RegisterResult::Written) << c.name;
        ASSERT_EQ(lookup("mp3el"), "/opt/mp3enc") << c.name;
        c.damage(componentsFile());
        std::string shown;
        // The same message is printed once per process, so the captured lookup must be the first
        // one after the damage.
        const std::string err = testing::captureStandardError([&] { shown = lookup("mp3el"); });
        EXPECT_EQ(shown, "<none>") << c.name;
        EXPECT_NE(err.find("are not used: "), std::string::npos) << c.name << ": " << err;
        EXPECT_NE(err.find(c.reason), std::string::npos) << c.name << ": " << err;
        std::string why;
        // The refusal can come from the folder check or from reading the file, depending on the
        // case. Both give Refused and pass on the same reason.
        EXPECT_EQ(registerComponent("mp3el", "/opt/other", &why), RegisterResult::Refused)
            << c.name;
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.name << ": " << why;
    }
}

TEST(Components, RegistrationsLiveInTheTrustedFolderInTheHiveFormat) {
    testing::ScopedAircasterRoot root;
    ASSERT_EQ(registerComponent("mp3el", "/opt/mp3 enc"), RegisterResult::Written);
    ASSERT_EQ(registerComponent(kVoiceItLibraryName, "/opt/SrPump.so"), RegisterResult::Written);
    ASSERT_EQ(registerComponent(kRealAudioFolderName, "/opt/real/"), RegisterResult::Written);
    EXPECT_EQ(componentsFile(), root / "machine/etc/aircaster/trusted/components.reg");
    std::ifstream in(componentsFile());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The whole text is compared, so the order counts: sections stand in the order they were
    // registered. The backslashes are doubled only in this source; the file holds single ones. The
    // folder is kept as the default value, written as an empty name.
    EXPECT_EQ(text,
              "[Software\\Quillmere\\Components\\mp3el]\n\"Path\"=\"/opt/mp3 enc\"\n"
              "[Software\\Quillmere\\Aircaster\\Settings]\n"
              "\"VoiceItLibrary\"=\"/opt/SrPump.so\"\n"
              "[Software\\Classes\\Software\\RealNetworks\\Preferences\\DT_Common]\n"
              "\"\"=\"/opt/real/\"\n");
    auto facts = pathFacts(componentsFile());
    ASSERT_TRUE(facts.has_value());
    // The exact mode matters, as the cases above show that 0664 and 0646 are refused.
    EXPECT_EQ(facts->mode, 0644u);
    // The machine hive is not where components are looked for any more.
    writeValue(SettingsRoot::Machine, componentKeyPath("flacdec"), "Path", "/tmp/x.sh");
    EXPECT_EQ(lookup("flacdec"), "<none>");
    EXPECT_EQ(unregisterComponent("mp3el"), RegisterResult::Written);
    EXPECT_EQ(lookup("mp3el"), "<none>");
    // The removal rewrites the whole file, so another component's value is read once more to show
    // that it survived.
    EXPECT_EQ(componentValue(componentEntry(kVoiceItLibraryName)), "/opt/SrPump.so");
}

// Runs `body` in a child process as `user` (root's tests take an unprivileged account, others
// stay themselves); the child's exit status, 0 when every check in it held.
int runAs(uint32_t user, const std::function<int()>& body) {
    return testing::runForked(body, user);
}

// A user's own registrations serve only that user's processes, after the machine-wide ones,
// and only from a hive that belongs to that user alone; the service never uses them.
TEST(Components, AUsersOwnRegistrationsServeOnlyItsOwnProcesses) {
    testing::TempFolder t;
    const uint32_t user = runsAsRoot() ? 65534 : effectiveUserId();
    testing::setMode(t.path(), 0755);
    // The user must own the root folder, or its machine-wide registration in check 3 would be
    // refused.
    if (runsAsRoot()) {
        ASSERT_TRUE(setPathOwner(t.path(), user, user));
    }
    setenv("AIRCASTER_ROOT", (t / "machine").c_str(), 1);
    setenv("HOME", (t / "home").c_str(), 1);
    // If set, this variable decides where configuration files go, ahead of HOME, and the hive
    // could land outside the temporary folder.
    unsetenv("XDG_CONFIG_HOME");
    // The variables above are set before the fork, so the child inherits them. Each check returns
    // its own number, and since gtest's results in the child would be lost, that number is how the
    // parent learns which one failed.
    const int failed = runAs(user, [&] {
        std::string why;
        auto user = [&](const char* name, const char* path) {
            return writeUserComponentValue(componentKeyPath(name), "Path", path, &why);
        };
        // The steps build on each other. oggdec is first found in the user's hive, then the
        // machine's value for the same name has to win. flacdec is registered only by the user, so
        // its lookups show whether the hive is used at all.
        if (user("oggdec", "/u/oggdec") != RegisterResult::Written) return 1;
        if (lookup("oggdec") != "/u/oggdec") return 2;
        if (registerComponent("oggdec", "/m/oggdec") != RegisterResult::Written) return 3;
        if (lookup("oggdec") != "/m/oggdec") return 4;  // the machine's first
        if (user("flacdec", "/u/flac") != RegisterResult::Written) return 5;
        testing::setMode(userHivePath(), 0664);
        if (lookup("flacdec") != "<none>") return 6;  // a hive others may change
        // Taking the write bit away again brings the value back: a refusal is not remembered, each
        // lookup checks the hive anew.
        testing::setMode(userHivePath(), 0644);
        if (lookup("flacdec") != "/u/flac") return 7;
        // Has to follow the checks that read the hive, because nothing in the process can undo it.
        useMachineComponentsOnly();  // as the service does
        if (lookup("flacdec") != "<none>") return 8;
        // Under a root this user does not own, it may not register machine-wide.
        setenv("AIRCASTER_ROOT", "/", 1);
        if (registerComponent("mp3el", "/u/mp3enc", &why) != RegisterResult::Refused) return 9;
        if (why.find("only root or the owner of /") == std::string::npos) return 10;
        return 0;
    });
    unsetenv("AIRCASTER_ROOT");
    EXPECT_EQ(failed, 0) << "the check that failed in the child";
}

TEST(Components, RootNeverUsesAUsersRegistrations) {
    if (!runsAsRoot()) GTEST_SKIP() << "needs root";
    testing::ScopedAircasterRoot root;
    ASSERT_TRUE(writeValue(SettingsRoot::User, componentKeyPath("flacdec"), "Path", "/u/flac"));
    EXPECT_EQ(lookup("flacdec"), "<none>");
    std::string why;
    EXPECT_EQ(writeUserComponentValue(componentKeyPath("flacdec"), "Path", "/u/flac", &why),
              RegisterResult::Refused);
    EXPECT_NE(why.find("never use per-user components"), std::string::npos) << why;
}

// The ELF file types and machines the cases use.
constexpr uint16_t kElfExecutable = 2, kElfSharedObject = 3;
constexpr uint16_t kElfArm = 40, kElfX86_64 = 62;

// A 64-bit little-endian ELF header of a chosen type and machine, otherwise empty.
void writeElf(const std::string& path, uint16_t type, uint16_t machine) {
    // 64 bytes is the full size of a 64-bit ELF header. Bytes 16 and 17 hold the type, 18 and 19
    // the machine, each low byte first, so machine 62 becomes 62, 0.
    std::vector<uint8_t> header(64, 0);
    const uint8_t ident[] = {0x7f, 'E', 'L', 'F', 2 /* 64-bit */, 1 /* little-endian */};
    std::copy(std::begin(ident), std::end(ident), header.begin());
    header[16] = static_cast<uint8_t>(type);
    header[17] = static_cast<uint8_t>(type >> 8);
    header[18] = static_cast<uint8_t>(machine);
    header[19] = static_cast<uint8_t>(machine >> 8);
    testing::writeFile(path, header);
}

TEST(Components, WhatAPathMayNameIsCheckedByTheKindOfComponent) {
    testing::TempFolder t;
    // The file that fopen was loaded from is a real library for this machine, which the accepted
    // cases need; a bare header would not show that a usable library passes.
    const std::string libc = testing::libraryFileHolding(reinterpret_cast<void*>(&std::fopen));
    ASSERT_FALSE(libc.empty());
    writeFile(t / "script", "#!/bin/sh\n", 0755);
    writeFile(t / "plain", "text", 0644);
    // 0757 is executable but lets others write, so this case must fail on that bit alone.
    writeFile(t / "everyones", "#!/bin/sh\n", 0757);
    // Named like a library but marked as an executable: the header has to decide, not the ending.
    writeElf(t / "exec.so", kElfExecutable, kElfX86_64);
    writeElf(t / "arm.so", kElfSharedObject, kElfArm);
    makeFolder(t / "real", 0755);
    // The link carries the fixed library name and leads to the real library, so a link is accepted
    // here, unlike in place of components.reg.
    testing::makeLink(libc, t / "real/pnen3260.so");
    makeFolder(t / "empty", 0755);
    const struct Case {
        const char* name;
        std::string path;
        bool accepted;
        const char* reason;
    } cases[] = {
        {"flacdec", t / "script", true, ""},
        {"flacdec", "relative/flac", false, "is not an absolute path"},
        {"flacdec", t / "missing", false, "No such file"},
        {"flacdec", t.path(), false, "is not a regular file"},
        {"flacdec", t / "plain", false, "is not executable"},
        {"flacdec", t / "everyones", false, "may be written by any user"},
        {"dss32", libc, true, ""},
        {"dss32", t / "script", false, "is not a shared library"},
        {"VoiceItLibrary", t / "exec.so", false, "is not a shared library"},
        {"VoiceItLibrary", t / "arm.so", false, "for another kind of machine"},
        {"RealAudioFolder", t / "real", true, ""},
        {"RealAudioFolder", t / "empty", false, "pnen3260.so: No such file"},
        {"RealAudioFolder", t / "script", false, "is not a folder"},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(checkComponentTarget(componentEntry(c.name), c.path, &why), c.accepted)
            << c.name << " " << c.path << ": " << why;
        if (!c.accepted) {
            EXPECT_NE(why.find(c.reason), std::string::npos)
                << c.name << " " << c.path << ": " << why;
        }
    }
    EXPECT_TRUE(isComponentName("mp3el"));
    // Covers the empty name, a name made of allowed dots only, both kinds of slash, the bracket
    // that closes a key's line, and a space.
    for (const char* bad : {"", "..", "a/b", "a\\b", "a]b", "a b"})
        EXPECT_FALSE(isComponentName(bad));
}

}  // namespace
}  // namespace aircaster
