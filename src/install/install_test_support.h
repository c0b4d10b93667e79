/*
 * Gives tests a few file helpers and a fixture built on them. SetUp lays out the scene: a program
 * file of known bytes, a home handed over to uid 65534, and a victim file and folder with fixed
 * contents. A test can plant links with plantLink, run a step, and then call expectVictimsIntact
 * to see whether the step changed anything there. The fixture's paths are empty until SetUp has
 * filled them, which it does only when running as root.
 */
#pragma once
// The fixture of the installation tests: a machine root and a home of their own, an
// installation folder holding a program, and an installing user (nobody, 65534) with a home
// and a desktop folder of its own. Root only: the steps write what only root may write.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/folders.h"
#include "install/installing_user.h"
#include "install/register_installation.h"
#include "platform/fd_io.h"
#include "platform/file_system.h"
#include "platform/folder_tree.h"
#include "platform/process.h"
#include "platform/this_process.h"
#include "testing/owners.h"
#include "testing/standard_error.h"
#include "testing/temp_folder.h"
#include "testing/wait_until.h"

namespace aircaster::testing {

constexpr uint32_t kUserId = 65534;

inline std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeText(const std::string& path, const std::string& text, unsigned mode = 0644) {
    makeFolders(parentFolder(path), 0755);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the mode is set. Setting the mode explicitly also keeps the umask from deciding it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    setPathMode(path, mode);
}

inline bool isLink(const std::string& path) {
    auto facts = entryFacts(path);
    return facts && facts->kind == PathKind::Link;
}

inline bool isRegular(const std::string& path) {
    auto facts = entryFacts(path);
    return facts && facts->isRegularFile();
}

inline bool exists(const std::string& path) {
    return entryFacts(path).has_value();
}

// Waits for a file to appear, for at most `limitMs`.
inline bool waitForFile(const std::string& path, int limitMs) {
    return waitUntil([&] { return exists(path); }, limitMs, 20);
}

// The command's exit status (-1 when it did not exit) and what it wrote to standard output
// and standard error.
inline int runShell(const std::string& command, std::string* output) {
    ChildPipe out;
    if (!out.open()) return -1;
    SpawnOptions options;
    options.args = {"/bin/sh", "-c", command + " 2>&1"};
    options.input = kInheritStream;
    options.output = out.write.get();
    options.errors = kInheritStream;
    Process child;
    if (spawnProcess(std::move(options), &child) != 0) return -1;
    // The parent's copy of the write end has to go first: while it is open, the read below never
    // sees the end of the output. Reading comes before waiting because a child that fills the pipe
    // blocks until it is drained.
    out.write.reset();
    readToEnd(out.read.get(), *output);
    int status = 0;
    if (child.wait(-1, &status) != ProcessWait::Ended) return -1;
    return exitCodeOf(status).value_or(-1);
}

inline std::string quoted(const std::string& word) {
    std::string out = "'";
    // A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote
    // and opens them again: it's becomes 'it'\''s'.
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

class InstallFixture : public ::testing::Test {
public:
    void SetUp() override {
        if (!runsAsRoot()) GTEST_SKIP() << "the installation's steps need root";
        // The installing user must reach its home below the test's folder.
        setPathMode(env_.path(), 0755);
        folder = installationFolder();
        makeFolders(folder, 0755);
        program = joinPath(folder, kProgramFileName);
        // The literal is split because a hex escape takes in the hex digits that follow it, and
        // the E of ELF is one.
        programBytes =
            "\x7f"
            "ELF this stands for the program image";
        // As 7 is odd, the first 256 steps give each byte value once, so the contents include
        // zeros, newlines and bytes above 127.
        for (int i = 0; i < 300; ++i) programBytes += static_cast<char>(i * 7);
        writeText(program, programBytes, 0755);
        userHome = env_ / "user";
        makeFolders(userHome + "/Desktop", 0755);
        chownTree(userHome);
        user.name = "nobody";
        user.account.uid = kUserId;
        user.account.gid = kUserId;
        user.account.home = userHome;
        user.account.groups = {kUserId};
        victim = env_ / "victim";
        writeText(victim, "the victim's text\n");
        victimFolder = env_ / "victim-folder";
        makeFolders(victimFolder, 0755);
        writeText(victimFolder + "/kept", "kept\n");
    }

    static void chownTree(const std::string& path) {
        if (!setEntryOwner(path, kUserId, kUserId)) ADD_FAILURE() << path;
        std::error_code error;
        // The iterator does not yield the starting folder itself, hence the separate call before
        // it.
        for (auto& e : std::filesystem::recursive_directory_iterator(path, error)) {
            if (!setEntryOwner(e.path(), kUserId, kUserId)) ADD_FAILURE() << e.path();
        }
    }

    void plantLink(const std::string& at, const std::string& target) {
        makeFolders(parentFolder(at), 0755);
        std::error_code ignored;
        // create_symlink fails on a name that is taken, so what stands there goes first;
        // remove_all removes a link itself, not its target.
        std::filesystem::remove_all(at, ignored);
        std::error_code made;
        std::filesystem::create_symlink(target, at, made);
        ASSERT_FALSE(made) << at;
    }

    void expectVictimsIntact() {
        EXPECT_EQ(readAll(victim), "the victim's text\n");
        std::vector<std::string> names;
        for (auto& e : std::filesystem::directory_iterator(victimFolder)) {
            names.push_back(e.path().filename());
        }
        // Comparing the whole list catches an added file as well as a missing one.
        EXPECT_EQ(names, std::vector<std::string>{"kept"});
        EXPECT_EQ(readAll(victimFolder + "/kept"), "kept\n");
    }

    std::string desktopShortcut() const {
        return userHome + "/Desktop/" + std::string(kMenuEntryFileName);
    }

    ScopedAircasterRoot env_;
    std::string folder, program, programBytes, userHome, victim, victimFolder;
    InstallingUser user;
};

}  // namespace aircaster::testing
