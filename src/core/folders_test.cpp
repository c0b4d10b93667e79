/*
 * Runs the folder functions on a real file system below a temporary root and checks the paths they
 * return and the modes they leave behind. The Folders tests create a ScopedAircasterRoot first,
 * because the functions take their locations from the environment. Links, files and wrong modes
 * are planted where a folder is expected, to show that they are refused or left unchanged. The
 * fallback for a user without a home is kept for the life of a process, so it is tested in forked
 * children.
 */
#include "core/folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/file_system.h"
#include "platform/this_process.h"
#include "testing/file_mode_mask.h"
#include "testing/files.h"
#include "testing/forked_child.h"
#include "testing/standard_error.h"
#include "testing/temp_folder.h"

namespace aircaster {
namespace {

// Either kind of slash at the end of the folder counts as the separator, and an empty folder gives
// the bare name. In the last row 250 characters, the separator and 8 of the 10 digits fill the
// 259; a folder that is already that long leaves no room even for the separator.
TEST(JoinPath, InsertsOneSeparatorAndKeeps259Characters) {
    struct Case {
        std::string folder, name, expected;
    } cases[] = {
        {"/var/lib/", "x.mp3", "/var/lib/x.mp3"},
        {"C:\\data\\", "x.mp3", "C:\\data\\x.mp3"},
        {"/var/lib", "x.mp3", "/var/lib/x.mp3"},
        {"", "x.mp3", "x.mp3"},
        {std::string(259, 'a'), "x", std::string(259, 'a')},
        {std::string(300, 'a'), "x", std::string(259, 'a')},
        {std::string(250, 'a'), "0123456789", std::string(250, 'a') + "/01234567"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(joinPath(c.folder, c.name), c.expected) << c.folder.size() << " " << c.name;
    }
}

TEST(Folders, MachineLocationsMoveUnderTheRoot) {
    testing::ScopedAircasterRoot root;
    std::string m = root / "machine";
    EXPECT_EQ(machineHivePath(), m + "/etc/aircaster/machine.reg");
    EXPECT_EQ(componentFolder("mp3el"), m + "/opt/Quillmere/Components/mp3el");
    EXPECT_EQ(runtimeFolder(), m + "/run/aircaster");
    EXPECT_EQ(trustedFolder(), m + "/etc/aircaster/trusted");
    EXPECT_EQ(trustedFile("components.reg"), m + "/etc/aircaster/trusted/components.reg");
    EXPECT_EQ(userAppDataFolder(), root / "home/.local/share");
    // Takes effect on the next call, since userAppDataFolder reads the variable each time.
    setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
    EXPECT_EQ(userAppDataFolder(), root / "xdg");
    // A relative value is passed over, so the result goes back to the HOME that the root object
    // set.
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    EXPECT_EQ(userAppDataFolder(), root / "home/.local/share");
}

TEST(Folders, SharedDataFolderIsGroupWritableSetgidAndNotWorldWritable) {
    testing::ScopedAircasterRoot root;
    // One call makes the whole chain: var/lib with its parents first, then the three shared
    // folders one by one, each with its mode set after creation.
    std::string high = sharedSubfolder("High");
    EXPECT_EQ(high, root / "machine/var/lib/Quillmere/Aircaster/High");
    for (const std::string& path :
         {root / "machine/var/lib/Quillmere", root / "machine/var/lib/Quillmere/Aircaster", high}) {
        auto facts = pathFacts(path);
        ASSERT_TRUE(facts.has_value()) << path;
        // Under a usual mask of 022, creation alone would lose the group's write bit, so this also
        // shows that the mode is set again afterwards.
        EXPECT_EQ(facts->mode, 02775u) << path;
    }
}

TEST(Folders, TrustedFolderIsMade0755AndAnExistingOneMustPassAsItIs) {
    testing::ScopedAircasterRoot root;
    std::string why;
    {
        // With this mask a new folder would end up 0700; the 0755 expected below proves that the
        // mode is set through the descriptor after creation.
        testing::ScopedFileModeMask mask(077);
        EXPECT_TRUE(makeTrustedFolder(&why)) << why;
    }
    auto facts = entryFacts(trustedFolder());
    ASSERT_TRUE(facts.has_value());
    EXPECT_TRUE(facts->isFolder());
    EXPECT_EQ(facts->mode, 0755u);
    EXPECT_TRUE(makeTrustedFolder(&why)) << why;  // again: the folder is kept

    testing::setMode(trustedFolder(), 0775);  // loosened by someone: refused, and not mended
    EXPECT_FALSE(makeTrustedFolder(&why));
    EXPECT_NE(why.find("may be written by its group"), std::string::npos) << why;
    facts = entryFacts(trustedFolder());
    ASSERT_TRUE(facts.has_value());
    EXPECT_EQ(facts->mode, 0775u);

    std::filesystem::remove(trustedFolder());
    // A real folder with an acceptable mode, so that the refusal below is about the link and not
    // about what it leads to.
    makeFolder(root / "elsewhere", 0755);
    ASSERT_TRUE(testing::makeLink(root / "elsewhere", trustedFolder()));
    EXPECT_FALSE(makeTrustedFolder(&why));
    EXPECT_NE(why.find("symbolic link"), std::string::npos) << why;
}

TEST(Folders, TemporaryFolderIsPrivate) {
    testing::ScopedAircasterRoot root;
    setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
    makeFolder(root / "runtime", 0700);
    std::string temp = temporaryFolder();
    EXPECT_EQ(temp, root / "runtime/aircaster");
    auto facts = pathFacts(temp);
    ASSERT_TRUE(facts.has_value());
    EXPECT_EQ(facts->mode & 0777, 0700u);
    // The next choice is the cache folder. XDG_CACHE_HOME was unset by the root object, so it lies
    // under HOME; getting this path back also means the folder passed the privacy check, as a
    // failure would have led to the shared fallback.
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(temporaryFolder(), root / "home/.cache/aircaster/tmp");
}

// temporaryFolder() of a fresh process without a home, with $TMPDIR at `tmp`: what it returned.
std::string temporaryFolderWithoutAHome(const std::string& tmp) {
    // The fallback folder is held in a static, so a second case in the same process would get the
    // first one's answer. A child starts without it as long as the parent never reaches the
    // fallback itself, and the child's changes to the environment end with it.
    return testing::textFromForked([&] {
        unsetenv("HOME");
        unsetenv("XDG_RUNTIME_DIR");
        unsetenv("XDG_CACHE_HOME");
        setenv("TMPDIR", tmp.c_str(), 1);
        return temporaryFolder();
    });
}

// Each case plants something at the fixed name aircaster-UID. Where fixedUsed is true that folder
// must be returned; otherwise a new one beside it, named with the fixed name, a dash and a further
// part.
TEST(Folders, WithoutAHomeTheTemporaryFolderIsOnlyEverAPrivateFolderOfOurOwn) {
    testing::ScopedAircasterRoot root;
    const std::string tmp = root / "tmp";
    const std::string fixed = tmp + "/aircaster-" + std::to_string(effectiveUserId());
    const std::string target = root / "planted";
    struct Case {
        const char* name;
        std::function<void()> plant;
        bool fixedUsed;
    } cases[] = {
        {"nothing there", [] {}, true},
        {"ours and private", [&] { makeFolder(fixed, 0700); }, true},
        {"a link to a folder",
         [&] {
             // The target is private and this user's own, so being reached through a link is the
             // one reason to refuse it.
             makeFolder(target, 0700);
             testing::makeLink(target, fixed);
         },
         false},
        {"open to others",
         [&] {
             makeFolder(fixed, 0700);
             // Set separately, because the mode mask could narrow a mode given at creation.
             testing::setMode(fixed, 0777);
         },
         false},
        {"a file", [&] { testing::writeText(fixed, ""); }, false},
        {"another user's",
         [&] {
             makeFolder(fixed, 0700);
             // If the owner cannot be changed the folder is removed, and its absence tells the
             // loop to skip the case.
             if (!setPathOwner(fixed, 65534, 65534)) std::filesystem::remove(fixed);
         },
         false},
    };
    for (const Case& c : cases) {
        // remove_all deletes a planted link but not the folder it points to, so the target is
        // cleared separately.
        std::filesystem::remove_all(tmp);
        std::filesystem::remove_all(target);
        makeFolder(tmp, 0755);
        c.plant();
        if (std::string(c.name) == "another user's" && !pathFacts(fixed)) {
            continue;  // only root can give a folder away
        }
        const std::string folder = temporaryFolderWithoutAHome(tmp);
        if (c.fixedUsed) {
            EXPECT_EQ(folder, fixed) << c.name;
        } else {
            EXPECT_NE(folder, fixed) << c.name;
            // Searching backwards from position 0 can match only at the start, which makes this a
            // prefix test.
            EXPECT_EQ(folder.rfind(fixed + "-", 0), 0u) << c.name << ": " << folder;
        }
        auto facts = entryFacts(folder);
        ASSERT_TRUE(facts.has_value()) << c.name << ": " << folder;
        EXPECT_TRUE(facts->isFolder()) << c.name;
        EXPECT_EQ(facts->mode, 0700u) << c.name;
        EXPECT_EQ(facts->owner, effectiveUserId()) << c.name;
        // Nothing was made or changed through the planted link.
        EXPECT_FALSE(std::filesystem::exists(target + "/aircaster")) << c.name;
    }
}

TEST(Folders, ASharedFolderFoundAsALinkIsNeverChangedThroughIt) {
    testing::ScopedAircasterRoot root;
    const std::string common = root / "machine/var/lib";
    std::filesystem::create_directories(common + "/Quillmere");
    // 0700 differs from the shared mode 02775, so a mode set through the link would show in the
    // check below.
    const std::string target = root / "root-only";
    makeFolder(target, 0700);
    testing::makeLink(target, common + "/Quillmere/Aircaster");
    // Creation fails because the name exists, and the link is then not opened. The returned path
    // is of no use here, since it comes back even when the folder could not be prepared.
    sharedDataFolder();
    auto facts = pathFacts(target);
    ASSERT_TRUE(facts.has_value());
    EXPECT_EQ(facts->mode, 0700u);
}

}  // namespace
}  // namespace aircaster
