/*
 * Exercises the file system wrappers, the descriptor reads and MemoryFile against real files. Most
 * of the file system tests turn on links: whether a call acts on the link or on what it names.
 * Link targets are often given as bare names, which resolve against the folder holding the link,
 * not the working directory. Results are cross-checked by a second route, such as a mode set
 * through a descriptor and read back by name.
 */
#include "platform/file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include "platform/fd_io.h"
#include "platform/memory_file.h"
#include "platform/this_process.h"
#include "testing/files.h"
#include "testing/temp_folder.h"

namespace aircaster {
namespace {

TEST(FileSystem, FactsTellALinkFromWhatItNames) {
    testing::TempFolder folder;
    testing::writeText(folder / "file", "12345");
    ASSERT_EQ(symlink("file", (folder / "link").c_str()), 0);
    ASSERT_EQ(symlink("missing", (folder / "dangling").c_str()), 0);
    ASSERT_TRUE(makeFolder(folder / "sub", 0750));

    struct Case {
        const char* name;
        // An empty optional in either column means the call must report no facts at all.
        std::optional<PathKind> followed;  // pathFacts
        std::optional<PathKind> itself;    // entryFacts
    };
    const Case cases[] = {
        {"file", PathKind::RegularFile, PathKind::RegularFile},
        {"link", PathKind::RegularFile, PathKind::Link},
        {"dangling", std::nullopt, PathKind::Link},
        {"sub", PathKind::Folder, PathKind::Folder},
        {"nothing", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto followed = pathFacts(folder / c.name);
        const auto itself = entryFacts(folder / c.name);
        // Reduces the facts to an optional kind, so that a missing entry and a wrong kind fail in
        // the same comparison, without reading an empty optional.
        EXPECT_EQ(followed ? std::optional(followed->kind) : std::nullopt, c.followed);
        EXPECT_EQ(itself ? std::optional(itself->kind) : std::nullopt, c.itself);
    }
    const auto file = pathFacts(folder / "file");
    const auto throughLink = pathFacts(folder / "link");
    ASSERT_TRUE(file && throughLink);
    EXPECT_EQ(file->size, 5);
    EXPECT_EQ(file->owner, effectiveUserId());
    EXPECT_TRUE(file->sameFile(*throughLink));
    // A link has an inode of its own, so its own facts differ from those of the file it names.
    EXPECT_FALSE(file->sameFile(*entryFacts(folder / "link")));
    // The folder's mode is what was asked for less the file-mode mask.
    EXPECT_EQ(pathFacts(folder / "sub")->mode, 0750u & ~fileModeMask());
    EXPECT_FALSE(makeFolder(folder / "sub", 0750));
    EXPECT_EQ(errno, EEXIST);
}

TEST(FileSystem, FolderEntriesListEachNameOnceWithItsOwnKind) {
    testing::TempFolder folder;
    testing::writeText(folder / "a.mp3", "x");
    ASSERT_EQ(symlink("a.mp3", (folder / "b.mp3").c_str()), 0);
    ASSERT_TRUE(makeFolder(folder / "c", 0700));
    std::map<std::string, PathKind> seen;
    for (const FolderEntry& e : folderEntries(folder.path())) {
        // emplace reports false for a name already in the map, which is how an entry listed twice
        // would show; the map also makes the comparison below independent of listing order.
        EXPECT_TRUE(seen.emplace(e.name, e.kind).second) << e.name;
    }
    const std::map<std::string, PathKind> expected = {
        {"a.mp3", PathKind::RegularFile}, {"b.mp3", PathKind::Link}, {"c", PathKind::Folder}};
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(folderEntries(folder / "missing").empty());
}

TEST(FileSystem, RemoveAndRenameWorkOnNamesNotOnWhatLinksName) {
    testing::TempFolder folder;
    testing::writeText(folder / "target", "kept");
    testing::writeText(folder / "new", "new");
    ASSERT_EQ(symlink("target", (folder / "link").c_str()), 0);
    // A rename over the link replaces the link; the file it named stays as it was.
    ASSERT_TRUE(renamePath(folder / "new", folder / "link"));
    EXPECT_EQ(testing::readText(folder / "target"), "kept");
    EXPECT_EQ(entryFacts(folder / "link")->kind, PathKind::RegularFile);
    EXPECT_TRUE(removeFile(folder / "link"));
    EXPECT_TRUE(pathFacts(folder / "target").has_value());
    // The name went with the first removal, so the second must fail and leave ENOENT for the
    // caller.
    EXPECT_FALSE(removeFile(folder / "link"));
    EXPECT_EQ(errno, ENOENT);
}

TEST(FileSystem, ModesAreSetWhateverTheMask) {
    testing::TempFolder folder;
    // The mask belongs to the whole process, so the old value is kept and put back at the end for
    // the tests that follow.
    const mode_t previous = umask(077);
    EXPECT_EQ(fileModeMask(), 077u);
    UniqueFd fd(::open((folder / "f").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666));
    ASSERT_TRUE(fd.valid());
    // open is subject to the mask: 0666 less 077 is 0600. The two calls below must then reach 0664
    // and 0640 under that same mask, which chmod and fchmod ignore.
    EXPECT_EQ(openFileFacts(fd.get())->mode, 0600u);
    EXPECT_TRUE(setOpenFileMode(fd.get(), 0664));
    EXPECT_EQ(pathFacts(folder / "f")->mode, 0664u);
    EXPECT_TRUE(setPathMode(folder / "f", 0640));
    EXPECT_EQ(openFileFacts(fd.get())->mode, 0640u);
    umask(previous);
    EXPECT_EQ(fileModeMask(), static_cast<unsigned>(previous));
}

TEST(FileSystem, UniqueFoldersArePrivateAndNeverReused) {
    testing::TempFolder folder;
    const auto first = makeUniqueFolder(folder / "x-");
    const auto second = makeUniqueFolder(folder / "x-");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(pathFacts(*first)->mode, 0700u);
    ASSERT_EQ(symlink(first->c_str(), (folder / "link").c_str()), 0);
    // The link names a real folder, so the refusal comes from the link itself; the next line opens
    // the same folder by its own path.
    EXPECT_FALSE(openFolderNoFollow(folder / "link").valid());
    EXPECT_TRUE(openFolderNoFollow(*first).valid());
}

TEST(FileSystem, PositionedReadsLeaveThePositionAlone) {
    testing::TempFolder folder;
    testing::writeText(folder / "f", "0123456789");
    UniqueFd fd = openForReading(folder / "f");
    ASSERT_TRUE(fd.valid());
    std::array<uint8_t, 4> tail{};
    // Offset 6 plus 4 bytes ends exactly at the file's 10 bytes, so the read is complete.
    EXPECT_EQ(readAt(fd.get(), 6, tail), FdResult::Done);
    EXPECT_EQ(std::string(tail.begin(), tail.end()), "6789");
    // From offset 8 just 2 of the 4 bytes wanted exist, and a short read is Ended rather than
    // Done.
    EXPECT_EQ(readAt(fd.get(), 8, tail), FdResult::Ended);
    std::string all;
    // Reading on from the descriptor's position yields all ten digits only if the two positioned
    // reads left it at 0.
    EXPECT_EQ(readToEnd(fd.get(), all), FdResult::Done);
    EXPECT_EQ(all, "0123456789");
}

TEST(MemoryFile, EachReplaceIsTheWholeFile) {
    MemoryFile file("memory-file-test");
    ASSERT_TRUE(file.valid());
    const std::string longer = "a longer first content";
    ASSERT_TRUE(
        file.replace(std::span(reinterpret_cast<const uint8_t*>(longer.data()), longer.size())));
    EXPECT_EQ(testing::readText(file.path()), longer);
    // Five bytes over the earlier 22: without cutting the file to its new length, the tail of the
    // longer text would still follow.
    const uint8_t shorter[] = {'s', 'h', 'o', 'r', 't'};
    ASSERT_TRUE(file.replace(shorter));
    EXPECT_EQ(testing::readText(file.path()), "short");
    // An empty span is a valid content and must empty the file, not leave the old text.
    ASSERT_TRUE(file.replace({}));
    EXPECT_EQ(testing::readText(file.path()), "");
}

}  // namespace
}  // namespace aircaster
