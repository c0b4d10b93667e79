/*
 * Drives a settings hive through files on disk, checking both what its reads return and the bytes,
 * inode or permissions left behind. The fixture puts the hive in a subfolder: a hive write needs
 * no preparation, while a test that plants file text by hand makes the subfolder first. Several
 * tests change the file without going through the hive, by rewriting it, swapping in a link or
 * pipe, or taking away permissions, and then check the next read or write. Those that need another
 * user or a second writer fork, and the child reports through its exit code, which the parent
 * collects.
 */
#include "platform/settings_hive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "testing/temp_folder.h"
#include "testing/wait_until.h"

namespace aircaster {
namespace {

// Reads in binary so that carriage returns and other control bytes compare exactly. A file that
// cannot be opened gives an empty string, not a failure.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Truncates and rewrites the file in place, so an existing file keeps its inode and a symbolic
// link would be followed to its target. The unnamed stream closes at the end of the statement, so
// the text is in the file before the caller goes on.
void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class SettingsHiveTest : public ::testing::Test {
protected:
    testing::TempFolder folder;
    // The order of these members matters: the path is built from the folder and the hive from the
    // path, and members are initialised in the order they are declared.
    std::string path = folder / "sub/hive.reg";
    SettingsHive hive{path};
};

TEST_F(SettingsHiveTest, ValuesOfAnyBytesRoundTrip) {
    std::string every;
    // Starts at 1 because the last entry below covers the NUL byte. Bytes from 128 up, in this
    // order, are not valid UTF-8, so they survive only if they are written as escapes.
    for (int b = 1; b < 256; ++b) every += static_cast<char>(b);
    // The explicit length of 10 counts 3 letters, the NUL and 6 more letters; without it the
    // string would end at the NUL.
    const std::string values[] = {
        "", "24", std::string(300, 'x'), "a\nb\r\"c\"\\", every, std::string("nul\0inside", 10)};
    int n = 0;
    for (const auto& v : values) {
        std::string name = "Value" + std::to_string(n++);
        ASSERT_TRUE(hive.write("Software\\Quillmere\\Aircaster\\Settings", name, v));
        EXPECT_EQ(hive.read("Software\\Quillmere\\Aircaster\\Settings", name), v) << name;
    }
    // The file stays one line per value.
    std::string text = fileText(path);
    // One header line and six values make 7 newlines. A raw newline from the fourth or fifth value
    // would raise the count.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + static_cast<long>(std::size(values)));
}

TEST_F(SettingsHiveTest, KeysAndNamesIgnoreCase) {
    ASSERT_TRUE(hive.write("Software\\Q\\Live", "Name1", "One"));
    EXPECT_EQ(hive.read("software\\q\\LIVE", "name1"), "One");
    ASSERT_TRUE(hive.write("SOFTWARE\\Q\\live", "NAME1", "Two"));
    EXPECT_EQ(hive.read("Software\\Q\\Live", "Name1"), "Two");
    std::string text = fileText(path);
    // A single bracket shows that the second write found the existing key despite its different
    // case, and did not append another header.
    EXPECT_EQ(std::count(text.begin(), text.end(), '['), 1);
}

TEST_F(SettingsHiveTest, MissingFileKeyOrValueReadsAsNothing) {
    EXPECT_FALSE(hive.read("K", "V").has_value());
    ASSERT_TRUE(hive.write("K", "V", "1"));
    EXPECT_FALSE(hive.read("K", "W").has_value());
    EXPECT_FALSE(hive.read("L", "V").has_value());
}

TEST_F(SettingsHiveTest, RemoveDeletesOneValue) {
    ASSERT_TRUE(hive.write("K", "A", "1"));
    ASSERT_TRUE(hive.write("K", "B", "2"));
    EXPECT_TRUE(hive.remove("K", "A"));
    EXPECT_FALSE(hive.read("K", "A").has_value());
    EXPECT_EQ(hive.read("K", "B"), "2");
    // Removing a value that is already gone still succeeds, since the result reports absence and
    // not whether anything was deleted. The next line asks the same of a file that was never
    // created.
    EXPECT_TRUE(hive.remove("K", "A"));
    EXPECT_TRUE(SettingsHive(folder / "absent.reg").remove("K", "A"));
}

TEST_F(SettingsHiveTest, RemoveLeavesNoCopyOfAValueInAFileEditedByHand) {
    std::filesystem::create_directories(folder / "sub");
    // The value A stands three times under the same key, twice in [K] and once in [k], and the
    // first one wins a read. Removing just that one would make the next read return 2, and then 4.
    // The A under [L] belongs to another key and must stay.
    writeFile(path,
              "[K]\n\"A\"=\"1\"\n\"a\"=\"2\"\n\"B\"=\"3\"\n[k]\n\"A\"=\"4\"\n[L]\n\"A\"=\"5\"\n");
    EXPECT_EQ(hive.read("K", "A"), "1");
    EXPECT_TRUE(hive.remove("K", "A"));
    EXPECT_FALSE(hive.read("K", "A").has_value());
    EXPECT_EQ(hive.read("K", "B"), "3");
    EXPECT_EQ(hive.read("L", "A"), "5");
}

TEST_F(SettingsHiveTest, LinesThatCannotBeParsedAreSkippedByReadsAndKeptByWrites) {
    const std::string text =
        "garbage before any key\n"
        "[Software\\Quillmere\\Aircaster\\Settings]\n"
        "\"DialUpKBPS\"=\"32\"\n"
        "\"Broken=\"value\n"
        "\"Unterminated\"=\"abc\n"
        "\"BroadBandKBPS\"=\"64\"\n"
        "[Half a header\n";
    std::filesystem::create_directories(folder / "sub");
    writeFile(path, text);
    EXPECT_FALSE(hive.problem());
    EXPECT_EQ(hive.read("Software\\Quillmere\\Aircaster\\Settings", "DialUpKBPS"), "32");
    EXPECT_EQ(hive.read("Software\\Quillmere\\Aircaster\\Settings", "BroadBandKBPS"), "64");
    EXPECT_FALSE(hive.read("Software\\Quillmere\\Aircaster\\Settings", "Unterminated").has_value());
    // Reading must not tidy the file: its bytes are the same as before the reads.
    EXPECT_EQ(fileText(path), text);
    // A write keeps the lines it could not parse.
    ASSERT_TRUE(hive.write("Software\\Quillmere\\Aircaster\\Settings", "Sources", "2"));
    std::string after = fileText(path);
    EXPECT_NE(after.find("garbage before any key"), std::string::npos);
    EXPECT_NE(after.find("\"Broken=\"value"), std::string::npos);
    EXPECT_EQ(hive.read("Software\\Quillmere\\Aircaster\\Settings", "DialUpKBPS"), "32");
    EXPECT_EQ(hive.read("Software\\Quillmere\\Aircaster\\Settings", "Sources"), "2");
}

TEST_F(SettingsHiveTest, AnUnparsedLineWithCarriageReturnsStaysUnparsedAfterAWrite) {
    // "[Other]\r\r" is no header (one carriage return goes with the line's end), so the value
    // after it is in the first key; a write must leave it so, not turn it into a header.
    const std::string text = "[Settings]\n[Other]\r\r\n\"A\"=\"1\"\n";
    std::filesystem::create_directories(folder / "sub");
    writeFile(path, text);
    EXPECT_EQ(hive.read("Settings", "A"), "1");
    ASSERT_TRUE(hive.write("Settings", "B", "2"));
    // Both carriage returns must survive. If the write dropped one, the line would end in
    // "[Other]\r\n" and parse as a header on the next read, moving A from Settings to Other.
    EXPECT_NE(fileText(path).find("[Other]\r\r\n"), std::string::npos) << fileText(path);
    EXPECT_EQ(hive.read("Settings", "A"), "1");
    EXPECT_EQ(hive.read("Settings", "B"), "2");
    EXPECT_FALSE(hive.read("Other", "B").has_value());
}

// Runs `check` in a child process as an unprivileged user (root ignores permission bits);
// true when it returned true.
template <typename Check>
bool asUnprivilegedChild(Check check) {
    pid_t child = fork();
    if (child == 0) {
        // The group is changed first, because a process that has given up root may no longer
        // change it. Exit code 3 marks a failed switch, which the caller sees as false just like a
        // failed check.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        // Leaves with _exit so that the child runs neither the destructors nor the exit handlers
        // it inherited from the test process.
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(SettingsHiveTest, AnUnusableHiveLeavesTheLastGoodValuesInForceAndIsNeverWritten) {
    const std::string good = "[K]\n\"Port\"=\"8080\"\n";
    // Each case spoils a sound file in one way and names a piece of the text that problem() must
    // then contain. In the latin1 case the byte E9 opens a multi-byte sequence that a quote breaks
    // off; in the overlong case C0 AF is a two-byte form of a slash, which UTF-8 forbids.
    struct Case {
        const char* name;
        std::function<void(const std::string&)> spoil;
        const char* problem;
    } cases[] = {
        {"nul",
         [](const std::string& p) { writeFile(p, std::string("[K]\n\"Port\"=\"85\0\"\n", 15)); },
         "NUL byte"},
        {"latin1",
         [](const std::string& p) { writeFile(p, "[K]\n\"Port\"=\"85\"\n\"N\"=\"caf\xe9\"\n"); },
         "not UTF-8"},
        {"overlong", [](const std::string& p) { writeFile(p, "[K]\n\"Port\"=\"85\xc0\xaf\"\n"); },
         "not UTF-8"},
        {"link",
         [this](const std::string& p) {
             // The link's target is itself a sound hive holding 85, so the refusal can come only
             // from the link, and a read that followed it would show 85 instead of 8080.
             writeFile(folder / "elsewhere", "[K]\n\"Port\"=\"85\"\n");
             std::filesystem::remove(p);
             std::filesystem::create_symlink(folder / "elsewhere", p);
         },
         "symbolic link"},
        {"pipe",
         [](const std::string& p) {
             // A plain blocking open of a pipe with no writer would wait forever, so this case
             // also hangs if the hive opens the path that way.
             std::filesystem::remove(p);
             mkfifo(p.c_str(), 0644);
         },
         "not a regular file"},
    };
    std::filesystem::create_directories(folder / "sub");
    for (const Case& c : cases) {
        const std::string seen = folder / (std::string("sub/") + c.name + ".reg");
        writeFile(seen, good);
        SettingsHive running(seen);
        // This read is a needed step: it gives the process a good version to fall back on once the
        // file is spoiled.
        ASSERT_EQ(running.read("K", "Port"), "8080") << c.name;
        c.spoil(seen);
        // A process that read it sound goes on with those values, and is told why.
        EXPECT_EQ(running.read("K", "Port"), "8080") << c.name;
        EXPECT_NE(running.problem().value_or("").find(c.problem), std::string::npos)
            << c.name << ": " << running.problem().value_or("no problem");
        // Uses lstat so that in the link case the link itself is compared, not the file it points
        // to.
        struct stat before {};
        lstat(seen.c_str(), &before);
        EXPECT_FALSE(running.write("K", "Port", "9000")) << c.name;
        struct stat after {};
        lstat(seen.c_str(), &after);
        // An unchanged inode rules out a replacement by rename, and the unchanged modification
        // time below rules out a write in place.
        EXPECT_EQ(before.st_ino, after.st_ino) << c.name;
        EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec) << c.name;
        EXPECT_EQ(running.read("K", "Port"), "8080") << c.name;

        // One that never saw it sound reads no values.
        const std::string fresh = folder / (std::string("sub/fresh-") + c.name + ".reg");
        // The object holds nothing but its path, so the last good version lives outside it, and a
        // new object on the old path could still get 8080. Moving the spoiled file to a path this
        // process has not read gives a true first look.
        std::filesystem::rename(seen, fresh);
        EXPECT_FALSE(SettingsHive(fresh).read("K", "Port").has_value()) << c.name;
        EXPECT_TRUE(SettingsHive(fresh).problem()) << c.name;
        // Mended, the file is taken again.
        std::filesystem::remove(fresh);
        // The spoiled entry has to be gone before this: opening it for writing would go through
        // the link to its target, or wait on the pipe for a reader.
        writeFile(fresh, "[K]\n\"Port\"=\"81\"\n");
        EXPECT_EQ(SettingsHive(fresh).read("K", "Port"), "81") << c.name;
        EXPECT_FALSE(SettingsHive(fresh).problem()) << c.name;
    }
    // The refused write did not reach the link's target either.
    EXPECT_EQ(fileText(folder / "elsewhere"), "[K]\n\"Port\"=\"85\"\n");

    // A hive this user may no longer read.
    chmod(folder.path().c_str(), 0755);
    // The child creates its own hive here after dropping its privileges, so the subfolder must be
    // writable for everyone. Owning the file is also what lets the child take away its own access.
    chmod((folder / "sub").c_str(), 0777);
    EXPECT_TRUE(asUnprivilegedChild([&] {
        const std::string mine = folder / "sub/denied.reg";
        SettingsHive running(mine);
        if (!running.write("K", "Port", "8080") || running.read("K", "Port") != "8080")
            return false;
        chmod(mine.c_str(), 0);
        return running.read("K", "Port") == "8080" &&
               running.problem().value_or("").find("Permission denied") != std::string::npos &&
               !running.write("K", "Port", "9000");
    }));
}

TEST_F(SettingsHiveTest, NoLinkPlantedBesideTheHiveIsEverWrittenThrough) {
    std::filesystem::create_directories(folder / "sub");
    const std::string decoy = folder / "decoy";
    writeFile(decoy, "root only\n");
    chmod(decoy.c_str(), 0600);
    ASSERT_TRUE(hive.write("Software\\Quillmere\\Aircaster\\Settings", "BroadBandKBPS", "32"));
    // The names a writer of this thread would once have used for its temporary file, and the
    // lock, each a link.
    const std::string suffix =
        std::to_string(getpid()) + "." + std::to_string(static_cast<long>(syscall(SYS_gettid)));
    std::filesystem::create_symlink(decoy, path + ".tmp." + suffix);
    std::filesystem::remove(path + ".lock");
    // The target does not exist, so opening the lock through this link with creation allowed would
    // make it appear, which the check after the failed write would catch.
    std::filesystem::create_symlink(folder / "created-by-lock", path + ".lock");
    EXPECT_FALSE(hive.write("Software\\Quillmere\\Aircaster\\Settings", "BroadBandKBPS", "56"));
    EXPECT_FALSE(std::filesystem::exists(folder / "created-by-lock"));
    std::filesystem::remove(path + ".lock");
    // With the lock link gone the write must succeed, although the link at the temporary name is
    // still there.
    ASSERT_TRUE(hive.write("Software\\Quillmere\\Aircaster\\Settings", "BroadBandKBPS", "56"));
    EXPECT_EQ(hive.read("Software\\Quillmere\\Aircaster\\Settings", "BroadBandKBPS"), "56");
    EXPECT_EQ(fileText(decoy), "root only\n");
    struct stat st {};
    ASSERT_EQ(stat(decoy.c_str(), &st), 0);
    // The mode is compared as well as the text, since a change of permissions through the link
    // would leave the text untouched.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Had the planted link been renamed into place as the new file, the hive's path would now be a
    // link.
    EXPECT_FALSE(std::filesystem::is_symlink(path));
}

TEST_F(SettingsHiveTest, ALeftoverTemporaryFileFromACrashChangesNothing) {
    ASSERT_TRUE(hive.write("K", "V", "old"));
    // A writer that died before its rename leaves only its temporary file behind.
    writeFile(path + ".tmp.99999.99999", "[K]\n\"V\"=\"half");
    EXPECT_EQ(hive.read("K", "V"), "old");
    ASSERT_TRUE(hive.write("K", "W", "new"));
    EXPECT_EQ(hive.read("K", "V"), "old");
}

TEST_F(SettingsHiveTest, WriteWithoutPermissionFailsAndKeepsTheOldValue) {
    ASSERT_TRUE(hive.write("K", "V", "old"));
    chmod(folder.path().c_str(), 0755);
    chmod((folder / "sub").c_str(), 0755);
    chmod(path.c_str(), 0644);
    // The writer runs as an unprivileged user: root would ignore the permission bits.
    pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        // A child that started as root has become another user by now: this chmod fails,
        // harmlessly, because the folder's mode 0755 already bars it from writing. A child that
        // was never root owns the folder, so it has to take away its own write permission.
        if (geteuid() != 0) {
            chmod((folder / "sub").c_str(), 0555);
        }
        // Replacing a file by rename needs write permission on the folder, so this fails even for
        // an owner who could write to the file itself.
        bool stored = SettingsHive(path).write("K", "V", "new");
        bool stillOld = SettingsHive(path).read("K", "V") == std::optional<std::string>("old");
        _exit(!stored && stillOld ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Undoes the child's chmod, which changed the real folder and not a copy private to the child.
    chmod((folder / "sub").c_str(), 0755);
    EXPECT_EQ(hive.read("K", "V"), "old");
}

TEST_F(SettingsHiveTest, TwoProcessesWritingAtOnceLoseNothing) {
    constexpr int kWrites = 100;
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = fork();
        if (children[c] == 0) {
            SettingsHive mine(path);
            bool ok = true;
            for (int i = 0; i < kWrites; ++i) {
                // The write stands before "&& ok" so that it still runs after an earlier one has
                // failed. Names carry the child and the round, P0_0 to P1_99, so a missing one of
                // the 200 means that one process replaced the file from a stale copy.
                ok = mine.write("K", "P" + std::to_string(c) + "_" + std::to_string(i),
                                std::to_string(i)) &&
                     ok;
            }
            _exit(ok ? 0 : 1);
        }
    }
    // Both children must have finished before the values are read back.
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < kWrites; ++i) {
            EXPECT_EQ(hive.read("K", "P" + std::to_string(c) + "_" + std::to_string(i)),
                      std::to_string(i));
        }
    }
}

TEST_F(SettingsHiveTest, AChangeByAnotherWriterIsSeenAtTheNextRead) {
    ASSERT_TRUE(hive.write("K", "V", "1"));
    EXPECT_EQ(hive.read("K", "V"), "1");
    SettingsHive other(path);
    ASSERT_TRUE(other.write("K", "V", "2"));
    EXPECT_EQ(hive.read("K", "V"), "2");
    // An edit by hand, same size, same second.
    std::string text = fileText(path);
    // The quotes in the search keep it to the value. Three characters replace three and the
    // rewrite is in place, so size and inode stay the same, and the hive has to notice the edit by
    // a change time finer than a second.
    text.replace(text.find("\"2\""), 3, "\"3\"");
    writeFile(path, text);
    EXPECT_EQ(hive.read("K", "V"), "3");
}

}  // namespace
}  // namespace aircaster
