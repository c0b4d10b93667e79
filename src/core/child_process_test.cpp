/*
 * Runs small real programs such as tr, cat, sh and sleep through the child-process functions and
 * judges them by exit results, elapsed times and what /proc shows. The first tests cover splitting
 * and quoting of command lines, on which all the later commands depend. The next start a child,
 * talk to it over its pipes and end with closeChild, which has to cope with a child that never
 * started. The rest drive runAndWait with a pump that records the progress and cancels on a chosen
 * poll, then look for processes left behind. Many time bounds are real, so a changed sleep or
 * limit needs its bounds changed too.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/child_process.h"
#include "platform/fd_io.h"
#include "platform/file_system.h"
#include "testing/temp_folder.h"
#include "testing/threads.h"
#include "testing/wait_until.h"

namespace aircaster {
namespace {

using testing::Clock;
using testing::msSince;

// Backslashes are special only in front of a quote. Three of them and a quote give one backslash
// and a literal quote; two and a quote give one backslash, and the quote then closes the word. In
// a\b\\c no quote follows, so all three stay. A doubled quote inside quotes gives one quote. An
// empty pair of quotes is one empty word, while an empty line has no words.
TEST(SplitCommandLine, FollowsTheWindowsQuotingRules) {
    struct Case {
        std::string line;
        std::vector<std::string> words;
    } cases[] = {
        {"\"/opt/Q/mp3el/mp3enc\" -m m -b 24 - -",
         {"/opt/Q/mp3el/mp3enc", "-m", "m", "-b", "24", "-", "-"}},
        {"\"/a path/with space\" \"out file.mp3\"", {"/a path/with space", "out file.mp3"}},
        {"  a\t b  ", {"a", "b"}},
        {R"(a\\\"b)", {R"(a\"b)"}},
        {R"("a\\" b)", {R"(a\)", "b"}},
        {R"(a\b\\c)", {R"(a\b\\c)"}},
        {R"("say ""hi""")", {R"(say "hi")"}},
        {R"(x"y z"w)", {"xy zw"}},
        {"\"\"", {""}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(splitCommandLine(c.line), c.words) << c.line;
}

TEST(ChildProcess, MissingProgramFailsAndLeavesNothingOpen) {
    ChildProcess child;
    EXPECT_FALSE(startWithInputOutput(child, "\"/no/such/program\" -x"));
    EXPECT_EQ(child.process.pid(), -1);
    // Closing must also work after a failed start, and below on a child that was never started.
    closeChild(child);
    EXPECT_FALSE(child.input.valid());
    EXPECT_FALSE(child.output.valid());
    ChildProcess never;
    closeChild(never);
    EXPECT_EQ(never.process.pid(), -1);
}

TEST(ChildProcess, PipesCarryInputAndOutput) {
    ChildProcess child;
    ASSERT_TRUE(startWithInputOutput(child, "\"/usr/bin/tr\" a-z A-Z"));
    ASSERT_EQ(writeAll(child.input.get(), "hello"), FdResult::Done);
    // tr reads until its input ends. Without this close the pipe stays open, tr never finishes and
    // readToEnd would wait for ever.
    child.input.reset();
    std::string out;
    readToEnd(child.output.get(), out);
    EXPECT_EQ(out, "HELLO");
    closeChild(child);
}

TEST(ChildProcess, ParentEndsAreCloseOnExecAndTheChildHasNoTerminal) {
    ChildProcess child;
    // The child lists what its descriptors point at, then its session and its own id.
    ASSERT_TRUE(
        startWithInputOutput(child,
                             "\"/bin/sh\" -c \"for f in /proc/$$/fd/*; do readlink $f; done; "
                             "echo session $(ps -o sid= -p $$) $$\""));
    // Taken while both descriptors are open: the input is closed a few lines below, and the inode
    // numbers are needed after that to find the pipes in the child's list.
    const auto in = openFileFacts(child.input.get());
    const auto out = openFileFacts(child.output.get());
    ASSERT_TRUE(in.has_value());
    ASSERT_TRUE(out.has_value());
    child.input.reset();
    std::string text;
    readToEnd(child.output.get(), text);
    closeChild(child);
    // Each pipe reaches the child once: as its standard input and its standard output. A
    // leaked parent end would show the same pipe a second time.
    auto count = [&](uint64_t ino) {
        // Linux shows a pipe in /proc as its inode in brackets, so inode 123 is searched as
        // pipe:[123]. The brackets keep it from matching 1234 or 5123.
        std::string name = "pipe:[" + std::to_string(ino) + "]";
        size_t found = 0;
        for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1))
            ++found;
        return found;
    };
    EXPECT_EQ(count(in->inode), 1u) << text;
    EXPECT_EQ(count(out->inode), 1u) << text;
    // A process that started its own session has a session id equal to its process id, and a new
    // session has no controlling terminal. A child left in the session of the test would print two
    // different numbers.
    int sid = 0, pid = 0;
    size_t at = text.find("session");
    ASSERT_NE(at, std::string::npos) << text;
    ASSERT_EQ(sscanf(text.c_str() + at, "session %d %d", &sid, &pid), 2) << text;
    EXPECT_EQ(sid, pid);
}

TEST(ChildProcess, CloseWaitsForAChildThatEndsWithItsInput) {
    ChildProcess child;
    ASSERT_TRUE(startWithInputOutput(child, "\"/bin/cat\""));
    auto start = Clock::now();
    // The input is still open here, so closeChild has to close it before it waits; cat ends only
    // when its input does. The bound of 1 s lies well below the 3 s after which closeChild gives
    // up.
    closeChild(child);
    EXPECT_LT(msSince(start), 1000);
    EXPECT_EQ(child.process.pid(), -1);
}

// An exit status other than 0 and a death by signal both count as Failed. Unknown is the answer
// where there was no child to ask.
TEST(ChildProcess, CloseTellsHowTheChildEnded) {
    const struct {
        const char* command;
        ChildEnd end;
    } cases[] = {{"\"/bin/cat\"", ChildEnd::Succeeded},
                 {"\"/bin/sh\" -c \"cat; exit 3\"", ChildEnd::Failed},
                 {"\"/bin/sh\" -c \"kill -9 $$\"", ChildEnd::Failed}};
    for (const auto& c : cases) {
        ChildProcess child;
        ASSERT_TRUE(startWithInput(child, c.command)) << c.command;
        EXPECT_EQ(closeChild(child), c.end) << c.command;
    }
    ChildProcess never;
    EXPECT_EQ(closeChild(never), ChildEnd::Unknown);
}

TEST(ChildProcess, CloseLeavesAChildThatIgnoresItsInputAfter3Seconds) {
    testing::TempFolder folder;
    std::string marker = folder / "still-running";
    ChildProcess child;
    ASSERT_TRUE(startWithInput(child, "\"/bin/sh\" -c \"sleep 4; touch '" + marker + "'\""));
    // Taken before the close, since pid() no longer names a child once closeChild has finished
    // with it in the tests above.
    int pid = child.process.pid();
    auto start = Clock::now();
    EXPECT_EQ(closeChild(child), ChildEnd::Running);
    long took = msSince(start);
    EXPECT_GE(took, 2950);
    // The upper bound stays under the 4 s of the sleep, so a closeChild that waited for the
    // child's real end would fail here.
    EXPECT_LT(took, 3800);
    // Never killed: it is still there and finishes its work.
    EXPECT_TRUE(testing::processExists(pid));
    // About 1 s of the sleep is left after a close of 3 s, so 4 s is ample for the marker to
    // appear.
    testing::waitUntil([&] { return pathFacts(marker).has_value(); }, 4000, 100);
    EXPECT_TRUE(pathFacts(marker).has_value());
}

TEST(QuoteArgument, GivesBackEveryWordUnchanged) {
    const std::string words[] = {
        "/opt/Q/mp3el/mp3enc", "with space",         "", "quote\"inside", "trail\\", "a\\\"b",
        "x\" -o \"/etc/y",     "\\\\server\\share\\"};
    for (const auto& w : words) {
        const std::string line = quoteArgument(w) + " next";
        const auto split = splitCommandLine(line);
        ASSERT_EQ(split.size(), 2u) << line;
        EXPECT_EQ(split[0], w) << line;
    }
    // Quotes are added even where no character needs them.
    EXPECT_EQ(quoteArgument("/tmp/Temp1.wav"), "\"/tmp/Temp1.wav\"");
}

// Records each progress value and can cancel on a chosen poll, while the real waiting is left to
// HiddenProgress.
class CountingPump : public ProgressPump {
public:
    CountingPump() : hidden_(box_) {}
    void setLine(int, std::string_view) override {}
    void setProgress(double fraction) override { values.push_back(fraction); }
    // With cancelAfter at 0 the first operand is false, so it never cancels and calls is not
    // counted. With 2 the first poll makes calls 1 and goes on, the second makes it 2 and cancels,
    // and so does every later one.
    bool pumpMessages() override { return cancelAfter && ++calls >= cancelAfter; }
    PumpWait waitForHandleWithMessages(int fd, int timeoutMs) override {
        // Each wait counts as a poll, so a cancel can take effect without any real message.
        if (pumpMessages()) return PumpWait::Cancelled;
        return hidden_.waitForHandleWithMessages(fd, timeoutMs);
    }
    MessageBox& messageBox() override { return box_; }
    int cancelAfter = 0;
    int calls = 0;
    std::vector<double> values;

private:
    // Must stay declared before hidden_: members are built in this order, and hidden_ is given
    // box_ in its constructor.
    LoggedMessageBox box_;
    HiddenProgress hidden_;
};

TEST(RunAndWait, WaitsForTheProgramAndMovesTheBarEachFullStep) {
    CountingPump pump;
    auto start = Clock::now();
    EXPECT_EQ(runAndWait("\"/bin/sleep\" 1.2", &pump, 10000), TaskResult::Done);
    long took = msSince(start);
    EXPECT_GE(took, 1150);
    EXPECT_LT(took, 1600);
    ASSERT_EQ(pump.values.size(), 2u);
    EXPECT_NEAR(pump.values[0], 0.03, 1e-9);
    // The second step takes a hundredth of what was left: 0.03 leaves 0.97, and 0.03 + 0.0097 =
    // 0.0397.
    EXPECT_NEAR(pump.values[1], 1 - 0.97 * 0.99, 1e-9);
}

TEST(RunAndWait, ResultCodes) {
    EXPECT_EQ(runAndWait("\"/no/such/program\"", nullptr, 1000), TaskResult::Failed);
    EXPECT_EQ(runAndWait("\"/bin/true\"", nullptr, 1000), TaskResult::Done);
    auto start = Clock::now();
    // The limit of 300 ms has to end the wait, with no pump to ask. Had the 5 s sleep been waited
    // out, the next check would fail.
    EXPECT_EQ(runAndWait("\"/bin/sleep\" 5", nullptr, 300), TaskResult::Failed);
    EXPECT_LT(msSince(start), 600);
    CountingPump cancelling;
    cancelling.cancelAfter = 2;
    EXPECT_EQ(runAndWait("\"/bin/sleep\" 5", &cancelling, 10000), TaskResult::Cancelled);
}

TEST(RunAndWait, WithoutTheBarOnlyWaits) {
    CountingPump pump;
    EXPECT_EQ(runAndWait("\"/bin/sleep\" 0.7", &pump, 10000, false), TaskResult::Done);
    EXPECT_TRUE(pump.values.empty());
}

// Whether a process has ended (gone, or a zombie not yet reaped by its new parent).
bool ended(int pid) {
    // The line reads like "812 (sleep) Z 1". The name in brackets may itself hold spaces or
    // brackets, so the last ')' is the one to look for, and the state letter stands two places
    // after it. When the process is gone the file cannot be opened, the text stays empty and no
    // ')' is found.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    return close == std::string::npos || text.compare(close + 2, 1, "Z") == 0;
}

// Waits up to 5 s for a process to end.
bool endsSoon(int pid) {
    const auto start = Clock::now();
    // The background sleep is a grandchild of the test, which cannot wait for it as a parent does,
    // so its state is polled.
    while (!ended(pid)) {
        if (msSince(start) > 5000) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::vector<int> readPids(const std::string& path) {
    std::ifstream in(path);
    std::vector<int> pids;
    // Stops at the first thing that is not a number; a missing file gives an empty list.
    for (int p; in >> p;) pids.push_back(p);
    return pids;
}

TEST(RunAndWait, ACancelOrTheLimitKillsTheProgramAndEverythingItStarted) {
    testing::TempFolder dir;
    struct Case {
        const char* name;
        int cancelAfter;
        int limitMs;
        TaskResult result;
        RunEnd end;
    } cases[] = {
        {"cancelled", 2, 60000, TaskResult::Cancelled, RunEnd::Cancelled},
        {"past the limit", 0, 700, TaskResult::Failed, RunEnd::TimedOut},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name may hold spaces, which is why the script puts this path in single quotes.
        const std::string pids = dir / (std::string(c.name) + ".pids");
        // A program that starts a child of its own and waits for it, as a shell script does.
        const std::string command =
            "\"/bin/sh\" -c \"sleep 100 & echo $$ $! > '" + pids + "'; wait\"";
        CountingPump pump;
        pump.cancelAfter = c.cancelAfter;
        // Starts as a value that neither case expects, so a call that never sets it fails the
        // check.
        RunEnd end = RunEnd::Ended;
        EXPECT_EQ(runAndWait(command, &pump, c.limitMs, true, nullptr, &end), c.result);
        EXPECT_EQ(end, c.end);
        const std::vector<int> started = readPids(pids);
        // Two ids are expected, the shell's and its background sleep's. With an empty list the
        // loop below would pass without checking anything.
        ASSERT_EQ(started.size(), 2u);
        for (int pid : started) EXPECT_TRUE(endsSoon(pid)) << pid;
    }
}

TEST(RunAndWait, AnOutputThatGrowsTooLargeOrStopsGrowingStopsTheProgram) {
    testing::TempFolder dir;
    // All cases write this one path, so each round removes it first; the slow writer appends and
    // would otherwise add to the file of the case before.
    const std::string out = dir / "out";
    struct Case {
        const char* name;
        std::string script;
        TaskResult result;
        RunEnd end;
    } cases[] = {
        // A child of the program writing for ever: no file can grow past the limit, and the
        // program goes with it.
        {"writes for ever", "cat /dev/zero > '" + out + "'; sleep 100", TaskResult::Failed,
         RunEnd::OutputTooLarge},
        {"writes for ever, ignoring SIGXFSZ",
         "trap '' XFSZ; cat /dev/zero > '" + out + "'; sleep 100", TaskResult::Failed,
         RunEnd::OutputTooLarge},
        {"writes a little and hangs", "echo x > '" + out + "'; sleep 100", TaskResult::Failed,
         RunEnd::OutputStalled},
        {"writes under the limit", "head -c 500000 /dev/zero > '" + out + "'", TaskResult::Done,
         RunEnd::Ended},
        // Longer than the stall limit in all, but never that long without growing.
        {"writes slowly",
         "for i in 1 2 3 4 5 6 7 8 9 10; do echo x >> '" + out + "'; sleep 0.3; done",
         TaskResult::Done, RunEnd::Ended},
    };
    constexpr int64_t kMaxBytes = 1 << 20;
    // The slow writer runs for 10 x 0.3 = 3 s, longer than this limit, but its file grows about
    // every 0.3 s, so the stall clock has to restart at each growth.
    constexpr int kStallMs = 2000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(out.c_str());
        const OutputWatch watch{out, kMaxBytes, kStallMs};
        CountingPump pump;
        RunEnd end = RunEnd::Ended;
        const auto start = Clock::now();
        // The script is put between double quotes, so it may use only single quotes itself.
        EXPECT_EQ(
            runAndWait("\"/bin/sh\" -c \"" + c.script + "\"", &pump, 60000, true, &watch, &end),
            c.result);
        EXPECT_EQ(end, c.end);
        // The scripts that are to be stopped end in a sleep of 100 s, so a short time proves they
        // were ended and not waited out.
        EXPECT_LT(msSince(start), 30000);
        const auto facts = pathFacts(out);
        ASSERT_TRUE(facts.has_value());
        EXPECT_LE(facts->size, kMaxBytes);
    }
}

}  // namespace
}  // namespace aircaster
