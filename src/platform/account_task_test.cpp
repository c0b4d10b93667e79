/*
 * Exercises both ways of working as another account, which needs root, so the tests skip
 * themselves otherwise. A task reports through its return value; a started program is not waited
 * for and reports through a file that the test polls for.
 */
#include "platform/account_task.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "testing/temp_folder.h"
#include "testing/wait_until.h"

namespace aircaster {
namespace {

// The unprivileged account every Debian system has.
constexpr const char* kAccount = "nobody";

TEST(AccountTask, RunsTheTaskAsTheAccountAndGivesItsResult) {
    if (geteuid() != 0) GTEST_SKIP() << "switching accounts needs root";
    const auto account = lookupAccount(kAccount);
    ASSERT_TRUE(account);
    // The comparison runs in the child, so true shows both that the user changed and that the
    // result came back.
    EXPECT_TRUE(runAsAccount(*account, [&] { return geteuid() == account->uid; }));
    EXPECT_FALSE(runAsAccount(*account, [] { return false; }));
    // The task cannot do what the account may not: root's own folder stays shut to it.
    EXPECT_FALSE(runAsAccount(*account, [] { return access("/root", W_OK) == 0; }));
}

TEST(AccountTask, StartsAProgramAsTheAccountWithItsEnvironmentAndFolder) {
    if (geteuid() != 0) GTEST_SKIP() << "switching accounts needs root";
    const auto account = lookupAccount(kAccount);
    ASSERT_TRUE(account);
    testing::TempFolder folder;
    // The program runs as the other account and must be able to create its file in this folder.
    ASSERT_EQ(chmod(folder.path().c_str(), 0777), 0);
    const std::string facts = folder / "facts";
    EXPECT_TRUE(
        startAsAccount(*account, "/bin/sh",
                       {"sh", "-c", "echo $(id -u) $X $(pwd) > facts.new && mv facts.new facts"},
                       {"X=given", "PATH=/usr/bin:/bin"}, folder.path()));
    // The shell writes facts.new and renames it, so once "facts" exists its line is complete;
    // polling for a file still being written could read it empty.
    ASSERT_TRUE(testing::waitUntil([&] { return access(facts.c_str(), F_OK) == 0; }, 10000));
    std::string uid, x, where;
    std::ifstream(facts) >> uid >> x >> where;
    EXPECT_EQ(uid, std::to_string(account->uid));
    EXPECT_EQ(x, "given");
    EXPECT_EQ(where, folder.path());
    // A program that cannot be executed and a folder that cannot be entered must both come back as
    // false, although a successful start is never waited for.
    EXPECT_FALSE(startAsAccount(*account, "/no/such/program", {"x"}, {}, folder.path()));
    EXPECT_FALSE(startAsAccount(*account, "/bin/sh", {"sh"}, {}, folder / "missing"));
}

}  // namespace
}  // namespace aircaster
