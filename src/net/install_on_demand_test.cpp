#include "net/install_on_demand.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/components.h"
#include "core/folders.h"
#include "net/net_test_support.h"
#include "net/signed_installer.h"
#include "net/trust_settings.h"
#include "platform/file_system.h"
#include "platform/whole_file.h"
#include "testing/files.h"
#include "testing/standard_error.h"
#include "testing/temp_folder.h"
#include "testing/wait_until.h"

namespace aircaster {
namespace {

using testing::ScriptedServer;
using testing::sendAll;
using testing::TestWindow;

constexpr std::string_view kPublisher = "Test Publisher";

// A file that cannot be opened gives an empty string, which the marker and /proc checks below read
// as "not there".
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each object holds a fresh random pair, so a second one signs with a key that the written
// trust.conf does not accept.
struct Keys {
    std::array<uint8_t, kSecretKeyBytes> secret{};
    std::array<uint8_t, kPublicKeyBytes> pub{};
    Keys() { makePublisherKeys(secret, pub); }
};

// An answer that serves `bytes` with their length.
std::function<void(int, ScriptedServer&)> serving(std::string bytes) {
    // The bytes are moved into the lambda because the server's thread calls it after this function
    // has returned.
    return [bytes = std::move(bytes)](int fd, ScriptedServer&) {
        sendAll(fd,
                "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(bytes.size()) + "\r\n\r\n");
        sendAll(fd, bytes);
    };
}

// The environment belongs to the whole process, so the variables are cleared both before and after
// a test, and one test's settings cannot reach the next.
class InstallOnDemand : public ::testing::Test {
protected:
    void SetUp() override {
        marker_ = root_ / "marker.txt";
        setenv("AIRCASTER_TEST_MARKER", marker_.c_str(), 1);
        unsetenv("AIRCASTER_TEST_HANG");
        unsetenv("LQUIET");
        installer_ = *readWholeFile(MARKER_INSTALLER);
    }
    void TearDown() override {
        unsetenv("AIRCASTER_TEST_MARKER");
        unsetenv("AIRCASTER_TEST_HANG");
        unsetenv("LQUIET");
    }

    // Writes a trust.conf that names the fixture's public key. A test that wants only one source
    // passes an empty string for the other. The mode matters: with group write permission the same
    // text is not believed, as a test below shows.
    void writeTrust(const std::string& mirror, const std::string& host,
                    const std::string& extra = "") {
        ASSERT_TRUE(makeTrustedFolder(nullptr));
        const std::string text = "ComponentMirror=" + mirror + "\nComponentHost=" + host +
                                 "\nPublisher=" + std::string(kPublisher) +
                                 "\nPublisherKey=" + toBase64(keys_.pub) + "\n" + extra;
        ASSERT_EQ(replaceFile(trustFile(), text, 0644), 0);
    }
    std::string signedInstaller(std::string_view component = "oggdec",
                                std::string_view publisher = kPublisher) {
        return *signInstaller(installer_, publisher, component, keys_.secret);
    }
    bool ran() { return std::filesystem::exists(marker_); }
    // Joins the names instead of counting them, so a failed comparison with "" shows which file
    // was left behind.
    std::string downloadFolderEntries() {
        std::string names;
        for (auto& e : std::filesystem::directory_iterator(temporaryFolder()))
            names += e.path().filename().string() + " ";
        return names;
    }

    testing::ScopedAircasterRoot root_;
    std::string marker_;
    std::string installer_;
    Keys keys_;
};

TEST_F(InstallOnDemand, RunsASignedInstallerFromTheMainHostWhenTheMirrorIsDown) {
    int closedPort;
    {
        // This server accepts no connection and is destroyed at the end of the block, which leaves
        // a port number where nothing is expected to listen.
        ScriptedServer gone([](int, ScriptedServer&) {}, 0);
        closedPort = gone.port();
    }
    ScriptedServer host(serving(signedInstaller()));
    writeTrust("127.0.0.1:" + std::to_string(closedPort) + "/x",
               "http://127.0.0.1:" + std::to_string(host.port()));
    TestWindow window;
    EXPECT_EQ(installComponent(window, "oggdec"), TaskResult::Done);
    EXPECT_TRUE(ran());
    EXPECT_EQ(window.lines[0], "Running install-on-demand");
    EXPECT_EQ(window.lines[1], "oggdec");
    ASSERT_EQ(host.requests().size(), 1u);
    // The 32 characters end just after "HTTP/", so the path is checked in full and the protocol
    // version is left open.
    EXPECT_EQ(host.requests()[0].substr(0, 32), "GET /components/oggdec.exe HTTP/");
    EXPECT_EQ(downloadFolderEntries(), "");
    // The installer ran but registered nothing: the manual download is offered.
    ComponentRequest request{"oggdec", {}};
    // A ScriptedServer answers one connection by default, so the second download needs a new
    // server and a trust.conf with its port.
    ScriptedServer again(serving(signedInstaller()));
    writeTrust("", "http://127.0.0.1:" + std::to_string(again.port()));
    EXPECT_EQ(ensureComponent(request, window), TaskResult::Failed);
    // The window also served the first call, so a count of one shows too that installComponent by
    // itself opened no warning box.
    ASSERT_EQ(window.box.shown.size(), 1u);
    EXPECT_NE(window.box.shown[0].find("cannot install the required install-on-demand "
                                       "component \"oggdec\""),
              std::string::npos);
}

TEST_F(InstallOnDemand, TheInstallerGetsLquietOneAndTheVariableIsRestored) {
    struct Case {
        const char* before;  // nullptr: not set
        const char* after;
    };
    // A variable that was not set is unset again afterwards; one that was set, even to "0", is
    // expected to be "1".
    const Case cases[] = {{nullptr, nullptr}, {"0", "1"}, {"1", "1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before ? c.before : "unset");
        if (c.before) {
            setenv("LQUIET", c.before, 1);
        } else {
            unsetenv("LQUIET");
        }
        // Without this the marker of the previous case would pass for a run of this one.
        removeFile(marker_);
        ScriptedServer host(serving(signedInstaller()));
        writeTrust("http://127.0.0.1:" + std::to_string(host.port()), "");
        TestWindow window;
        EXPECT_EQ(installComponent(window, "oggdec"), TaskResult::Done);
        // The 13 characters include the blank after the 1, so a longer value such as 10 would not
        // match.
        EXPECT_EQ(fileText(marker_).substr(0, 13), "ran LQUIET=1 ");
        const char* now = std::getenv("LQUIET");
        if (c.after) {
            ASSERT_NE(now, nullptr);
            EXPECT_STREQ(now, c.after);
        } else {
            EXPECT_EQ(now, nullptr);
        }
    }
}

TEST_F(InstallOnDemand, ARefusedInstallerNeverRunsAndIsDeleted) {
    Keys other;
    std::string flipped = signedInstaller();
    // The publisher, the component and the fixed trailer take 14 + 6 + 84 = 104 bytes. In a file
    // with a longer body the middle byte lies in the body, so the trailer still parses and the
    // signature has to reveal the change.
    flipped[flipped.size() / 2] ^= 0x01;
    struct Case {
        const char* what;
        std::string served;
        bool runs;
    };
    // The last two cases are signed with the configured key, so their signatures verify and the
    // names alone cause the refusal.
    const Case cases[] = {
        {"signed with the configured key", signedInstaller(), true},
        {"signed with another key", *signInstaller(installer_, kPublisher, "oggdec", other.secret),
         false},
        {"not signed", installer_, false},
        {"one byte flipped", flipped, false},
        {"signed for another component", signedInstaller("flacdec"), false},
        {"signed in another publisher's name", signedInstaller("oggdec", "Someone Else"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        removeFile(marker_);
        ScriptedServer host(serving(c.served));
        writeTrust("http://127.0.0.1:" + std::to_string(host.port()), "");
        TestWindow window;
        EXPECT_EQ(installComponent(window, "oggdec"),
                  c.runs ? TaskResult::Done : TaskResult::Failed);
        // The refusal comes after the download, so the server sees one request in each case.
        EXPECT_EQ(host.requests().size(), 1u);
        EXPECT_EQ(ran(), c.runs);
        EXPECT_EQ(window.lines[0],
                  c.runs ? "Running install-on-demand" : "Download install-on-demand");
        EXPECT_EQ(downloadFolderEntries(), "");
    }
}

TEST_F(InstallOnDemand, NothingIsFetchedWithoutATrustedPublisherKey) {
    ScriptedServer host(serving(signedInstaller()));
    const std::string url = "http://127.0.0.1:" + std::to_string(host.port());
    TestWindow window;
    // No trust.conf at all.
    EXPECT_EQ(installComponent(window, "oggdec"), TaskResult::Failed);
    // A trust.conf that the group may write is not believed.
    writeTrust(url, url);
    // The contents stay valid and only the mode changes, so the second failure can come from
    // nothing but the permissions.
    testing::setMode(trustFile(), 0664);
    EXPECT_EQ(installComponent(window, "oggdec"), TaskResult::Failed);
    EXPECT_TRUE(host.requests().empty());
    EXPECT_FALSE(ran());
}

TEST_F(InstallOnDemand, ACancelDuringTheFirstDownloadTriesNoOtherHost) {
    ScriptedServer mirror([](int fd, ScriptedServer& s) {
        // Promises 100000 bytes, sends 5000 and then holds the connection, so the download cannot
        // have finished when the cancel comes. The server's destructor releases the hold.
        sendAll(fd, "HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(5000, 'x'));
        s.waitForRelease();
    });
    ScriptedServer host(serving(signedInstaller()));
    writeTrust("http://127.0.0.1:" + std::to_string(mirror.port()),
               "http://127.0.0.1:" + std::to_string(host.port()));
    TestWindow window;
    window.cancelWhen = [](const TestWindow& w) { return w.progressCalls > 2; };
    ComponentRequest request{"oggdec", {}};
    EXPECT_EQ(ensureComponent(request, window), TaskResult::Cancelled);
    // A cancel is not a failed download: it must neither fall back to the main host nor lead to
    // the "cannot install" box.
    EXPECT_TRUE(host.requests().empty());
    EXPECT_TRUE(window.box.shown.empty());
    EXPECT_FALSE(ran());
    EXPECT_EQ(downloadFolderEntries(), "");
}

// The pids the hanging installer recorded, its own and its child's.
std::vector<pid_t> recordedPids(const std::string& marker) {
    std::vector<pid_t> pids;
    const std::string text = fileText(marker);
    // A key that is missing adds no pid, so the caller's check for two pids also catches a marker
    // that was only partly written.
    for (const char* key : {"pid=", "child="}) {
        const size_t at = text.find(key);
        if (at != std::string::npos) pids.push_back(std::atoi(text.c_str() + at + strlen(key)));
    }
    return pids;
}

TEST_F(InstallOnDemand, AnInstallerThatDoesNotEndIsStoppedWithItsProcessGroup) {
    setenv("AIRCASTER_TEST_HANG", "1", 1);
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "at the limit");
        removeFile(marker_);
        ScriptedServer host(serving(signedInstaller()));
        writeTrust("http://127.0.0.1:" + std::to_string(host.port()), "");
        TestWindow window;
        const std::string marker = marker_;
        if (cancel) {
            // Cancels only once the child's pid is in the marker; an earlier cancel could kill the
            // installer before there are two pids to check.
            window.cancelWhen = [marker](const TestWindow&) {
                return fileText(marker).find("child=") != std::string::npos;
            };
        }
        const auto start = testing::Clock::now();
        // With the 60000 ms limit, ending in under 30000 ms proves that the cancel stopped the
        // installer. At the 6000 ms limit the result is still Done, because it reports the
        // download and not how the installer ended.
        EXPECT_EQ(installComponent(window, "oggdec", cancel ? 60000 : 6000),
                  cancel ? TaskResult::Cancelled : TaskResult::Done);
        EXPECT_LT(testing::msSince(start), 30000);
        const auto pids = recordedPids(marker_);
        ASSERT_EQ(pids.size(), 2u) << fileText(marker_);
        for (pid_t pid : pids) {
            // Gone, or a zombie: a killed process can take a moment to finish dying, and the
            // group's child then waits for init to collect it.
            std::string stat;
            const auto killed = testing::Clock::now();
            do {
                // The state letter follows the name in parentheses, as in "123 (name) Z ...", so
                // ") Z" marks a zombie. An empty text means the process is gone.
                stat = fileText("/proc/" + std::to_string(pid) + "/stat");
                if (stat.empty() || stat.find(") Z") != std::string::npos) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            } while (testing::msSince(killed) < 10000);
            EXPECT_TRUE(stat.empty() || stat.find(") Z") != std::string::npos) << stat;
        }
    }
}

}  // namespace
}  // namespace aircaster
