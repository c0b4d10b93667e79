/*
 * The prompt logic is tested apart from the system, and the system's side apart from the real
 * firewall. For confirmFirewall, a notice and a firewall that only take notes stand in, while the
 * ports go through real settings under a temporary root. For SystemFirewall, a script or an empty
 * folder on PATH replaces firewall-cmd, and small files replace ufw's configuration.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/settings.h"
#include "testing/standard_error.h"
#include "testing/temp_folder.h"
#include "web/firewall.h"
#include "web/web_test_support.h"

namespace aircaster {
namespace {

// Title and text are joined with "|", so one comparison checks both, and the size of the list
// tells how often the user was disturbed.
class RecordingNotice : public FirewallNotice {
public:
    void showNotice(std::string_view title, std::string_view text) override {
        shown.push_back(std::string(title) + "|" + std::string(text));
    }
    std::vector<std::string> shown;
};

// A test sets `kind` and `opens` as the answers to give and reads afterwards what was requested.
class FakeFirewall : public FirewallHost {
public:
    FirewallKind activeFirewall() override {
        ++asked;
        return kind;
    }
    bool openPort(FirewallKind k, int port) override {
        opened.push_back({k, port});
        return opens;
    }
    FirewallKind kind = FirewallKind::None;
    bool opens = true;
    int asked = 0;
    std::vector<std::pair<FirewallKind, int>> opened;
};

// All rows share one settings root, so each starts from the port the row before it stored, and
// their order matters. The last row prompts for 85 again because only the latest port, 8002 by
// then, is remembered.
TEST(ConfirmFirewall, OncePerNewPortAndOnlyForAnActiveFirewall) {
    testing::ScopedAircasterRoot root;
    const std::string plainNotice =
        std::string(kFirewallNoticeTitle) + "|" + std::string(kFirewallNoticeText);
    EXPECT_EQ(plainNotice,
              "WebServer Starting|Aircaster will now attempt to start its internal web server. "
              "You must click Unblock or Allow to any of the following prompts to allow other "
              "computers to connect to this computer over the network.");
    using K = FirewallKind;
    // `opened` says that an opening was requested, not that it succeeded: the first 8000 row is
    // refused and still has true. `previousAfter` is also the port expected in that request.
    struct Case {
        const char* port;  // "" leaves ServerPort as it is (85 at first)
        K kind;
        bool opens;
        std::string notice;  // "" none
        bool opened;
        int previousAfter;
    } cases[] = {
        {"", K::Firewalld, true, plainNotice, true, 85},
        {"", K::Firewalld, true, "", false, 85},                 // answered for this port
        {"8000", K::Firewalld, false, plainNotice, true, 8000},  // refused, stored anyway
        {"8000", K::Firewalld, true, "", false, 8000},
        {"8001", K::Ufw, true,
         "WebServer Starting|The firewall (ufw) may block port 8001. To let listeners in, run: "
         "sudo ufw allow 8001/tcp",
         false, 8001},
        {"8001", K::Ufw, true, "", false, 8001},
        {"8002", K::None, true, "", false, 8002},  // no firewall: answered without a word
        {"8002", K::Firewalld, true, "", false, 8002},
        {"85", K::Firewalld, true, plainNotice, true, 85},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.port) + " " + std::to_string(static_cast<int>(c.kind)));
        if (*c.port) writeText(setting::kServerPort.section, setting::kServerPort.key, c.port);
        // New for each row, so the lists hold only what this one call caused.
        RecordingNotice prompt;
        FakeFirewall firewall;
        firewall.kind = c.kind;
        firewall.opens = c.opens;
        confirmFirewall(prompt, firewall);
        EXPECT_EQ(prompt.shown, c.notice.empty() ? std::vector<std::string>{}
                                                 : std::vector<std::string>{c.notice});
        // An ASSERT, because the element is read next.
        ASSERT_EQ(firewall.opened.size(), c.opened ? 1u : 0u);
        if (c.opened) {
            EXPECT_EQ(firewall.opened[0].first, K::Firewalld);
            EXPECT_EQ(firewall.opened[0].second, c.previousAfter);
        }
        EXPECT_EQ(readInt(setting::kPreviousServerPort), c.previousAfter);
    }
}

TEST(SystemFirewall, FindsFirewalldByItsStateAndUfwByItsConfiguration) {
    testing::TempFolder folder;
    const std::string enabled = folder / "ufw-on.conf";
    const std::string disabled = folder / "ufw-off.conf";
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // anything reads it.
    std::ofstream(enabled) << "# comment\nENABLED=yes\nLOGLEVEL=low\n";
    std::ofstream(disabled) << "ENABLED=no\n";
    using K = FirewallKind;
    // The last row has both firewalls active, and firewalld wins; a stopped firewalld leaves the
    // choice to ufw.
    struct Case {
        const char* name;
        int firewalld;  // -1 no firewall-cmd, 0 stopped, 1 running
        std::string ufwConfig;
        K found;
    } cases[] = {
        {"nothing", -1, folder / "missing.conf", K::None},
        {"firewalld running", 1, folder / "missing.conf", K::Firewalld},
        {"firewalld stopped", 0, folder / "missing.conf", K::None},
        {"ufw enabled", -1, enabled, K::Ufw},
        {"ufw disabled", -1, disabled, K::None},
        {"firewalld stopped, ufw enabled", 0, enabled, K::Ufw},
        {"both", 1, enabled, K::Firewalld},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Exactly one of the two is set in a round. Each changes PATH when made and restores it
        // when destroyed at the round's end, so it has to outlive the call below.
        std::unique_ptr<testing::FirewallCmdStandIn> standIn;
        std::unique_ptr<testing::NoFirewallCmd> none;
        if (c.firewalld < 0) {
            // Needed even for "nothing": the machine running the test may have a firewall-cmd of
            // its own.
            none = std::make_unique<testing::NoFirewallCmd>();
        } else {
            standIn = std::make_unique<testing::FirewallCmdStandIn>(c.firewalld == 1);
        }
        SystemFirewall firewall(c.ufwConfig);
        EXPECT_EQ(firewall.activeFirewall(), c.found);
    }
}

// With status 1 the script refuses both openings, yet both calls must be on record: a refusal by
// the running firewall does not skip the permanent rule.
TEST(SystemFirewall, OpensThePortInFirewalldNowAndForTheNextStart) {
    for (int status : {0, 1}) {
        SCOPED_TRACE(status);
        testing::FirewallCmdStandIn standIn(true, status);
        SystemFirewall firewall;
        EXPECT_EQ(firewall.openPort(FirewallKind::Firewalld, 8795), status == 0);
        EXPECT_EQ(standIn.calls(), (std::vector<std::string>{"--add-port=8795/tcp",
                                                             "--permanent --add-port=8795/tcp"}));
        // ufw is changed only by its owner's own command.
        EXPECT_FALSE(firewall.openPort(FirewallKind::Ufw, 8795));
        // Still the two calls from before, so the request for ufw ran no command.
        EXPECT_EQ(standIn.calls().size(), 2u);
    }
}

// The two-line texts show that the last assignment wins in either direction, also without a final
// line feed. "yesterday" shows that the whole value is compared, and "  ENABLED=yes  \r\n" that
// blanks and '\r' around the line do not matter.
TEST(SystemFirewall, ReadsUfwsEnabledLine) {
    struct Case {
        const char* text;
        bool enabled;
    } cases[] = {
        {"ENABLED=yes\n", true},
        {"ENABLED=no\n", false},
        {"ENABLED=\"yes\"\n", true},
        {"  ENABLED=yes  \r\n", true},
        {"#ENABLED=yes\n", false},
        {"ENABLED=no\nENABLED=yes", true},
        {"ENABLED=yes\nENABLED=no", false},
        {"", false},
        {"XENABLED=yes\n", false},
        {"ENABLED=yesterday\n", false},
    };
    for (const Case& c : cases) EXPECT_EQ(ufwConfigEnabled(c.text), c.enabled) << c.text;
}

}  // namespace
}  // namespace aircaster
