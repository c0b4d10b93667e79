/*
 * Builds small trees of files with chosen owners, modes and links, then checks both the verdict
 * and the words of the reason. The first test passes the user explicitly, so that a run as root
 * can still check the rule for an ordinary account; cases that need files of other owners are
 * skipped without root. The second test reads files as the running user. Since the checks consult
 * $AIRCASTER_ROOT on every call, each test sets it through a scoped object beforehand.
 */
#include "platform/path_trust.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "testing/temp_folder.h"
#include "testing/wait_until.h"

namespace aircaster {
namespace {

// The mode is set by fchmod because the one given to open is cut by the umask: under 022, 0664
// would become 0644 and the group-writable cases would test nothing. A failed ASSERT leaves only
// this helper, not the test that called it.
void makeFile(const std::string& path, unsigned mode, const std::string& text = "x") {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    fchmod(fd, mode);
    close(fd);
}

// As with files, chmod gives the exact mode whatever the umask.
void makeFolder(const std::string& path, unsigned mode) {
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path;
    chmod(path.c_str(), mode);
}

// Sets $AIRCASTER_ROOT for one scope, or unsets it for an empty string. The destructor unsets it
// rather than restoring an earlier value, so these objects follow one another and are not nested.
class ScopedRootVariable {
public:
    explicit ScopedRootVariable(const std::string& root) {
        if (root.empty()) {
            unsetenv("AIRCASTER_ROOT");
        } else {
            setenv("AIRCASTER_ROOT", root.c_str(), 1);
        }
    }
    ~ScopedRootVariable() { unsetenv("AIRCASTER_ROOT"); }
};

// The running user's own files are trusted only under a root it owns. As root the tests give the
// "own" files to another account, so that the rule for an ordinary user is what is checked.
TEST(PathTrust, OwnerModeAndLinksOfTheFileAndItsFolder) {
    testing::TempFolder t;
    const bool asRoot = geteuid() == 0;
    const uid_t user = asRoot ? 65534 : geteuid();
    auto own = [&](const std::string& path) {
        if (asRoot) {
            // lchown changes a link itself and not its target; a group of -1 leaves the group as
            // it is.
            ASSERT_EQ(lchown(path.c_str(), user, static_cast<gid_t>(-1)), 0) << path;
        }
    };
    chmod(t.path().c_str(), 0755);
    // Owning this folder is what makes the user's files acceptable when the variable names it.
    own(t.path());
    const std::string root = t.path();

    makeFolder(t / "good", 0755);
    own(t / "good");
    makeFile(t / "good/components.reg", 0644);
    own(t / "good/components.reg");
    makeFile(t / "good/group-writable", 0664);
    own(t / "good/group-writable");
    // Writable by others but not by the group, so this bit is tested on its own.
    makeFile(t / "good/other-writable", 0646);
    own(t / "good/other-writable");
    // The target passes every check, so a refusal can only be due to the link.
    ASSERT_EQ(symlink((t / "good/components.reg").c_str(), (t / "good/link").c_str()), 0);
    own(t / "good/link");
    makeFolder(t / "shared", 0775);
    own(t / "shared");
    // The file is faultless; the refusal must come from its folder, and the expected reason names
    // that folder.
    makeFile(t / "shared/components.reg", 0644);
    own(t / "shared/components.reg");
    ASSERT_EQ(symlink((t / "good").c_str(), (t / "linked").c_str()), 0);
    own(t / "linked");
    makeFolder(t / "elsewhere", 0755);  // a root owned by no one the tests run as
    // Only root can give files away. Otherwise "elsewhere" still belongs to the running user, so
    // the cases that use it as another's root are marked rootOnly.
    if (asRoot) {
        ASSERT_EQ(lchown((t / "elsewhere").c_str(), 12345, static_cast<gid_t>(-1)), 0);
        makeFile(t / "good/other-owner", 0644);
        ASSERT_EQ(lchown((t / "good/other-owner").c_str(), 12345, static_cast<gid_t>(-1)), 0);
        makeFolder(t / "root-owned", 0755);
        makeFile(t / "root-owned/components.reg", 0644);
    }

    const struct Case {
        const char* name;
        std::string path;
        std::string root;  // $AIRCASTER_ROOT, "" for unset
        bool rootOnly;
        bool trusted;
        // Text that `why` must contain after a refusal; not looked at for trusted cases.
        const char* reason;
    } cases[] = {
        {"own file under own root", t / "good/components.reg", root, false, true, ""},
        {"own file without a root", t / "good/components.reg", "", false, false, "owned by uid"},
        {"own file under another's root", t / "good/components.reg", t / "elsewhere", true, false,
         "owned by uid"},
        {"group-writable", t / "good/group-writable", root, false, false, "written by its group"},
        {"other-writable", t / "good/other-writable", root, false, false, "written by its group"},
        {"link", t / "good/link", root, false, false, "symbolic link"},
        {"group-writable folder", t / "shared/components.reg", root, false, false,
         "shared may be written"},
        {"folder is a link", t / "linked/components.reg", root, false, false, "symbolic link"},
        {"missing", t / "good/none", root, false, false, "No such file"},
        {"other owner", t / "good/other-owner", root, true, false, "owned by uid 12345"},
        {"root-owned, any root", t / "root-owned/components.reg", t / "elsewhere", true, true, ""},
    };
    for (const Case& c : cases) {
        if (c.rootOnly && !asRoot) {
            std::printf("[  NOTICE  ] case \"%s\" needs root; not checked\n", c.name);
            continue;
        }
        // Lives for one round of the loop, so no case sees the root of the one before.
        ScopedRootVariable variable(c.root);
        std::string why;
        EXPECT_EQ(isTrustedPathFor(c.path, user, &why), c.trusted) << c.name << ": " << why;
        if (!c.trusted) {
            EXPECT_NE(why.find(c.reason), std::string::npos) << c.name << ": " << why;
        }
    }

    // Who may write trusted files: root always, anyone else only under a root of its own.
    {
        ScopedRootVariable variable(root);
        std::string why;
        EXPECT_TRUE(mayOwnTrustedFiles(user, &why)) << why;
        EXPECT_TRUE(mayOwnTrustedFiles(0, &why)) << why;
        // The next uid is neither root nor the owner of the folder, so it is refused.
        EXPECT_FALSE(mayOwnTrustedFiles(user + 1, &why));
        EXPECT_NE(why.find("only root or the owner of " + root), std::string::npos) << why;
    }
    {
        ScopedRootVariable variable("");
        std::string why;
        // The user accepted a moment ago is refused once the variable is gone.
        EXPECT_FALSE(mayOwnTrustedFiles(user, &why));
        EXPECT_EQ(why, "only root may change it");
    }
}

// The reader checks what it opened: a link in place of the file or the folder is refused, the
// text of a good file is returned, and a missing file says so apart from a refusal.
TEST(PathTrust, ReadTrustedFileChecksTheOpenedFileAndFolder) {
    testing::TempFolder t;
    chmod(t.path().c_str(), 0755);
    // When the tests do not run as root, their files pass only because this variable names a
    // folder the user owns.
    ScopedRootVariable variable(t.path());
    makeFolder(t / "trusted", 0755);
    makeFile(t / "trusted/components.reg", 0644, "[Key]\n");
    makeFile(t / "trusted/loose", 0664);
    makeFile(t / "planted", 0644, "planted");
    // The planted file would pass by its own owner and mode, so this refusal shows that the link
    // is not followed.
    ASSERT_EQ(symlink((t / "planted").c_str(), (t / "trusted/link").c_str()), 0);
    ASSERT_EQ(symlink((t / "trusted").c_str(), (t / "linked").c_str()), 0);

    std::string why;
    // Starts as true so that the check below proves the reader clears it.
    bool missing = true;
    EXPECT_EQ(readTrustedFile(t / "trusted/components.reg", &why, &missing), "[Key]\n") << why;
    EXPECT_FALSE(missing);
    const struct {
        std::string path;
        // Expected for an absent folder as well as an absent file, since opening either fails with
        // ENOENT.
        bool missing;
        const char* reason;
    } refused[] = {
        {t / "trusted/link", false, "symbolic link"},
        {t / "linked/components.reg", false, "symbolic link"},
        {t / "trusted/loose", false, "written by its group"},
        {t / "trusted/none", true, "No such file"},
        {t / "none/components.reg", true, "No such file"},
    };
    for (const auto& c : refused) {
        // Keeps the reason of the previous case from satisfying this one.
        why.clear();
        EXPECT_EQ(readTrustedFile(c.path, &why, &missing), std::nullopt) << c.path;
        EXPECT_EQ(missing, c.missing) << c.path;
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.path << ": " << why;
    }
}

}  // namespace
}  // namespace aircaster
