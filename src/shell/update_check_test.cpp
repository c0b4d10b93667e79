/*
 * These tests cover the parsing functions directly, and the whole check against a scripted HTTP
 * server on 127.0.0.1. The fixture gives each test its own root folder and puts a script named
 * xdg-open first on PATH. serve starts a server and writes its port into the trust file, which is
 * where the check finds it. RecordedDialogs notes what was shown and gives a preset answer, while
 * opened reads back the addresses that the script received.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/folders.h"
#include "core/setting_names.h"
#include "core/settings.h"
#include "net/net_test_support.h"
#include "net/trust_settings.h"
#include "platform/whole_file.h"
#include "shell/update_check.h"
#include "testing/standard_error.h"
#include "testing/temp_folder.h"
#include "testing/wait_until.h"

namespace aircaster {
namespace {

using testing::ScriptedServer;
using testing::sendAll;

// The rows cover what could go wrong in reading: a third decimal is cut (1.015 is 101), a single
// one counts as tenths (1.1 is 110), blanks after the key are skipped, and the key is found behind
// HTTP headers. A key with no number and a missing key both give -1.
TEST(UpdateCheck, ReadsVersionsAsExactDecimals) {
    struct Case {
        std::string_view answer;
        int version;
    };
    const Case cases[] = {
        {"version=1.02&info=x", 102},
        {"version=1.01", 101},
        {"version=1.015", 101},
        {"version=1.1", 110},
        {"version=0.5", 50},
        {"version=  2", 200},
        {"version=1.13", 113},
        {"version=-1.5", -150},
        {"version=x", -1},
        {"nothing here", -1},
        {"HTTP/1.0 200 OK\r\n\r\nversion=3.00\n", 300},
    };
    for (const Case& c : cases) EXPECT_EQ(remoteVersion(c.answer), c.version) << c.answer;
    EXPECT_EQ(infoAddress("version=1&info=http://a.example/new&x=1"), "http://a.example/new");
    EXPECT_EQ(infoAddress("info=https://a.example/p\r\n"), "https://a.example/p");
    EXPECT_EQ(infoAddress("version=1"), "");
    for (std::string_view ok : {"http://a.example/", "HTTPS://a.example/x"})
        EXPECT_TRUE(isWebAddress(ok)) << ok;
    for (std::string_view bad : {"file:///etc/passwd", "/usr/bin/xterm", "javascript:x", "http://",
                                 "ftp://a.example/", "xterm"})
        EXPECT_FALSE(isWebAddress(bad)) << bad;
}

// The dialogs as a test answers them; pages go to the real opener, xdg-open, which the test puts
// on PATH as a stand-in that records its argument.
class RecordedDialogs : public UpdateDialogs {
public:
    // Runs the fetch at once on the calling thread, so the answer is complete when checkForUpdate
    // goes on. The title is noted first, which keeps shown in the order the user would see.
    TaskResult runFetch(std::string_view title,
                        const std::function<TaskResult(ProgressPump&)>& fetch) override {
        shown.push_back("progress: " + std::string(title));
        return fetch(window);
    }
    void showInformation(std::string_view title, std::string_view text) override {
        shown.push_back(std::string(title) + ": " + std::string(text));
    }
    UpdateAnswer askYesNoCancel(std::string_view title, std::string_view) override {
        shown.push_back("question: " + std::string(title));
        return answer;
    }

    testing::TestWindow window;
    UpdateAnswer answer = UpdateAnswer::Yes;
    std::vector<std::string> shown;
};

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class UpdateCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string bin = root_ / "bin";
        std::filesystem::create_directory(bin);
        opened_ = root_ / "opened.txt";
        // The script appends its first argument as one line, so several opened pages add up in the
        // file. The quotes around $1 keep an address with special characters in one piece.
        const std::string script = "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened_ + "'\n";
        // The mode must include execute permission, or the script could not be started as
        // xdg-open.
        ASSERT_EQ(replaceFile(bin + "/xdg-open", script, 0755), 0);
        const char* path = std::getenv("PATH");
        oldPath_ = path ? path : "";
        // The new folder goes in front, so the script is found before an installed xdg-open, and
        // the rest of PATH remains usable. The environment belongs to the whole process, which is
        // why TearDown puts the old value back.
        setenv("PATH", (bin + ":" + oldPath_).c_str(), 1);
    }
    void TearDown() override { setenv("PATH", oldPath_.c_str(), 1); }

    // A version server answering each check with `body`.
    std::unique_ptr<ScriptedServer> serve(const std::string& body, int checks = 1) {
        // The handler takes body by value because it runs after serve has returned. The caller
        // must keep the returned server alive for as long as checks are to reach it.
        auto server = std::make_unique<ScriptedServer>(
            [body](int fd, ScriptedServer&) {
                sendAll(fd, "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + body);
            },
            checks);
        EXPECT_TRUE(makeTrustedFolder(nullptr));
        // Replaces the whole trust file, so a later call sends the following checks to the new
        // server's port.
        EXPECT_EQ(
            replaceFile(trustFile(),
                        "VersionServer=http://127.0.0.1:" + std::to_string(server->port()) + "\n",
                        0644),
            0);
        return server;
    }
    // The pages opened so far, once `count` have been (the opener is not waited for).
    std::vector<std::string> opened(size_t count) {
        std::vector<std::string> lines;
        const auto start = testing::Clock::now();
        for (;;) {
            lines.clear();
            std::istringstream in(fileText(opened_));
            for (std::string line; std::getline(in, line);) lines.push_back(line);
            // On a timeout it returns the lines found so far, so a missing page fails the
            // comparison instead of hanging the test.
            if (lines.size() >= count || testing::msSince(start) > 20000) return lines;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    int lastCheck() {
        // The default of -7 cannot be mistaken for a stored version, since the check records only
        // versions of at least 100.
        return readInt(setting::kSettingsSection, setting::kLastCheckVersionKey, -7);
    }

    testing::ScopedAircasterRoot root_;
    std::string opened_;
    std::string oldPath_;
};

TEST_F(UpdateCheckTest, ANewerVersionIsOfferedAndItsPageOpened) {
    // Two answers are needed: one for the requested check and one for the automatic check further
    // down.
    auto server = serve("version=1.02&info=http://www.example.test/new&x=1", 2);
    RecordedDialogs menu;
    checkForUpdate(menu, false);
    EXPECT_EQ(menu.shown, (std::vector<std::string>{"progress: Checking for Updates",
                                                    "question: Update Version Available"}));
    EXPECT_EQ(opened(1), (std::vector<std::string>{"http://www.example.test/new"}));
    EXPECT_EQ(lastCheck(), 102);
    // The whole address is lower-cased, its path too.
    EXPECT_EQ(server->requests()[0], "GET /versions/aircaster.txt HTTP/1.0\r\nHost: 127.0.0.1:" +
                                         std::to_string(server->port()) + "\r\n\r\n");
    // The automatic check compares with the version last looked at: nothing more to say.
    RecordedDialogs automatic;
    // The first check stored 102, and the server still says 1.02. 102 is not above 102, so no
    // question follows the progress window, though the program's own version is 101.
    checkForUpdate(automatic, true);
    EXPECT_EQ(automatic.shown, (std::vector<std::string>{"progress: Checking for Updates"}));
}

// Each row is one full check. The value -7 in the last column shows that nothing was recorded,
// which holds for every row but the last: a refusal, a missing page or a page that is not a web
// address all leave the setting unwritten.
TEST_F(UpdateCheckTest, WhatEachVersionFileLeadsTo) {
    struct Case {
        const char* body;
        bool silent;
        UpdateAnswer answer;
        std::vector<std::string> shown;  // after the progress window
        int lastCheck;                   // -7: never written
    };
    const std::string current = std::string(kCurrentTitle) + ": " + std::string(kCurrentText);
    const std::string question = "question: " + std::string(kAvailableTitle);
    const Case cases[] = {
        {"version=1.01&info=http://a.test/", false, UpdateAnswer::Yes, {current}, -7},
        {"version=1.01&info=http://a.test/", true, UpdateAnswer::Yes, {}, -7},
        {"version=1.015&info=http://a.test/", false, UpdateAnswer::Yes, {current}, -7},
        {"version=0.5&info=http://a.test/", false, UpdateAnswer::Yes, {}, -7},
        {"no version here", false, UpdateAnswer::Yes, {}, -7},
        {"version=1.1&info=http://a.test/", false, UpdateAnswer::No, {question}, -7},
        {"version=1.1&info=http://a.test/", false, UpdateAnswer::Cancel, {question}, -7},
        {"version=1.1", false, UpdateAnswer::Yes, {question}, -7},
        // What the server names is opened only when it is a web address.
        {"version=1.1&info=file:///etc/passwd", false, UpdateAnswer::Yes, {question}, -7},
        {"version=1.1&info=/usr/bin/xterm", false, UpdateAnswer::Yes, {question}, -7},
        {"version=1.1&info=http://a.test/110", false, UpdateAnswer::Yes, {question}, 110},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.body) + (c.silent ? " (automatic)" : " (menu)"));
        // Without this, a version stored by an earlier row could change what a silent row compares
        // with and what lastCheck returns.
        deleteValue(SettingsRoot::Machine, settingsKeyPath(setting::kSettingsSection),
                    setting::kLastCheckVersionKey);
        auto server = serve(c.body);
        RecordedDialogs dialogs;
        dialogs.answer = c.answer;
        checkForUpdate(dialogs, c.silent);
        std::vector<std::string> expected{"progress: Checking for Updates"};
        expected.insert(expected.end(), c.shown.begin(), c.shown.end());
        EXPECT_EQ(dialogs.shown, expected);
        EXPECT_EQ(lastCheck(), c.lastCheck);
    }
    // Only the last case's page was opened: the refused addresses never reached the opener.
    EXPECT_EQ(opened(1), (std::vector<std::string>{"http://a.test/110"}));
}

TEST_F(UpdateCheckTest, TheAutomaticCheckRunsOnceEveryNinetyDays) {
    // The setting is stored as an int, and this time plus 90 days still fits in one.
    const int64_t start = 1800000000;
    RecordedDialogs dialogs;
    // The first show only starts the clock.
    periodicChecks(dialogs, start);
    EXPECT_EQ(readInt(setting::kVersionCheckDate), start);
    EXPECT_TRUE(dialogs.shown.empty());
    // Exactly 90 days is not yet enough, as the interval must be exceeded; one second more, below,
    // starts the check.
    periodicChecks(dialogs, start + kCheckIntervalSeconds);
    EXPECT_TRUE(dialogs.shown.empty());
    // No server is configured yet, so a silent check would show nothing either. It is the
    // unchanged date that proves none was started.
    EXPECT_EQ(readInt(setting::kVersionCheckDate), start);
    auto server = serve("version=1.01");
    periodicChecks(dialogs, start + kCheckIntervalSeconds + 1);
    EXPECT_EQ(dialogs.shown, (std::vector<std::string>{"progress: Checking for Updates"}));
    EXPECT_EQ(readInt(setting::kVersionCheckDate), start + kCheckIntervalSeconds + 1);
    EXPECT_EQ(server->requests().size(), 1u);
}

// The fresh root names no version server, so the check returns before it fetches. That is why not
// even a progress line appears in either list.
TEST_F(UpdateCheckTest, WithoutAVersionServerTheMenuSaysSoAndTheAutomaticCheckNothing) {
    RecordedDialogs menu, automatic;
    checkForUpdate(menu, false);
    checkForUpdate(automatic, true);
    EXPECT_EQ(menu.shown, (std::vector<std::string>{std::string(kNotConfiguredTitle) + ": " +
                                                    std::string(kNotConfiguredText)}));
    EXPECT_TRUE(automatic.shown.empty());
}

}  // namespace
}  // namespace aircaster
