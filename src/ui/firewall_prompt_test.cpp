/*
 * Runs the desktop prompt through a table of firewall states and checks the box shown, the port
 * remembered and the commands given. The settings root, the ufw file, the firewall and the box
 * answerer are made anew inside the loop, so no case sees another's port or boxes. The prompt runs
 * twice per case against one answerer and one call list, so the expected counts cover both runs
 * together.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "core/settings.h"
#include "testing/standard_error.h"
#include "testing/temp_folder.h"
#include "ui/firewall_prompt.h"
#include "ui/ui_test_support.h"
#include "web/web_test_support.h"

namespace aircaster {
namespace {

// The desktop's prompt with the system's firewall, found through firewall-cmd on PATH (a
// stand-in here) and ufw's configuration (the test's own file).
TEST(FirewallPrompt, ShowsOnlyForAnActiveFirewallAndOpensFirewalldsPort) {
    struct Case {
        const char* name;
        int firewalld;  // -1 no firewall-cmd, 0 stopped, 1 running
        bool ufw;
        QString text;  // the box's; empty for none
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"no firewall", -1, false, "", {}},
        {"firewalld stopped", 0, false, "", {}},
        {"firewalld running",
         1,
         false,
         "Aircaster will now attempt to start its internal web server. You must click Unblock "
         "or Allow to any of the following prompts to allow other computers to connect to this "
         "computer over the network.",
         {"--add-port=40000/tcp", "--permanent --add-port=40000/tcp"}},
        {"ufw enabled",
         -1,
         true,
         "The firewall (ufw) may block port 40000. To let listeners in, run: sudo ufw allow "
         "40000/tcp",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ScopedAircasterRoot root;
        writeInt(setting::kServerPort, 40000);
        const std::string ufwConfig = root / "ufw.conf";
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the firewall reads the file.
        std::ofstream(ufwConfig) << (c.ufw ? "ENABLED=yes\n" : "ENABLED=no\n");
        // Exactly one of the two is made per case. Both are declared before the firewall and so
        // outlive it.
        std::unique_ptr<testing::FirewallCmdStandIn> standIn;
        std::unique_ptr<testing::NoFirewallCmd> none;
        if (c.firewalld < 0) {
            none = std::make_unique<testing::NoFirewallCmd>();
        } else {
            standIn = std::make_unique<testing::FirewallCmdStandIn>(c.firewalld == 1);
        }
        SystemFirewall firewall(ufwConfig);
        test::BoxAnswerer answerer({QMessageBox::Ok});
        confirmFirewallOnDesktop(firewall);
        // The port is answered, with or without a box: asked again, nothing shows.
        EXPECT_EQ(readInt(setting::kPreviousServerPort), 40000);
        confirmFirewallOnDesktop(firewall);
        const auto& boxes = answerer.seen();
        // Stops the test on a wrong count, since boxes[0] below needs an entry.
        ASSERT_EQ(boxes.size(), c.text.isEmpty() ? 0u : 1u);
        if (!c.text.isEmpty()) {
            EXPECT_EQ(boxes[0].title, "WebServer Starting");
            EXPECT_EQ(boxes[0].text, c.text);
            EXPECT_EQ(boxes[0].icon, QMessageBox::Information);
            EXPECT_EQ(boxes[0].parent, nullptr);
        }
        if (standIn) {
            EXPECT_EQ(standIn->calls(), c.calls);
        }
    }
}

}  // namespace
}  // namespace aircaster
