/*
 * Runs real shell commands through runCommand and checks exit codes, captured output and the time
 * limit. The first test walks a table of commands that end by themselves or never start; the
 * second uses programs that outlast their limit.
 */
#include "platform/run_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/wait_until.h"

namespace aircaster {
namespace {

using testing::Clock;
using testing::msSince;

TEST(RunCommand, GivesTheExitCodeAndWhatTheProgramPrinted) {
    // The third command's read fails because standard input is empty, which leads to code 5. The
    // one that kills itself has no exit code and gives -1, as do an unknown program and an empty
    // list.
    const struct {
        std::vector<std::string> args;
        int code;
        std::string output;
    } cases[] = {
        {{"sh", "-c", "echo out; echo errors >&2; exit 0"}, 0, "out\n"},
        {{"/bin/sh", "-c", "printf 'two\\nlines'; exit 4"}, 4, "two\nlines"},
        {{"sh", "-c", "read line || { echo empty input; exit 5; }"}, 5, "empty input\n"},
        {{"sh", "-c", "kill -9 $$"}, -1, ""},
        {{"no-such-program-anywhere"}, -1, ""},
        {{}, -1, ""},
    };
    for (const auto& c : cases) {
        const std::string what = c.args.empty() ? "nothing" : c.args.back();
        std::string output;
        EXPECT_EQ(runCommand(c.args, &output), c.code) << what;
        EXPECT_EQ(output, c.output) << what;
    }
    EXPECT_EQ(runCommand({"true"}), 0);
}

TEST(RunCommand, GivesUpAtItsLimit) {
    const auto start = Clock::now();
    std::string output;
    // Its output is still open (the program runs on): the read ends at the limit too.
    EXPECT_EQ(runCommand({"sh", "-c", "echo started; exec sleep 30"}, &output, 300), -1);
    // The bound is far above the 300 ms limit, to allow for a slow machine, yet far below the 30
    // seconds of the sleep.
    EXPECT_LT(msSince(start), 5000);
    EXPECT_EQ(output, "started\n");
    const auto quiet = Clock::now();
    // Without output there is no read loop, so here the wait for the child must keep the limit.
    EXPECT_EQ(runCommand({"sleep", "30"}, nullptr, 300), -1);
    EXPECT_LT(msSince(quiet), 5000);
}

}  // namespace
}  // namespace aircaster
