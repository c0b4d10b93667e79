#include "web/firewall.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/core_test_env.h"
#include "core/settings.h"

namespace aircaster {
namespace {

class RecordingNotice : public FirewallNotice {
public:
    void showNotice(std::string_view title, std::string_view text) override {
        shown.push_back(std::string(title) + "|" + std::string(text));
    }
    std::vector<std::string> shown;
};

std::vector<int> openedPorts;
void noteOpenedPort(int port) {
    openedPorts.push_back(port);
}

TEST(ConfirmFirewall, PromptAppearsOncePerNewPort) {
    testing::ScopedAircasterRoot root;
    const std::string notice =
        std::string(kFirewallNoticeTitle) + "|" + std::string(kFirewallNoticeText);
    EXPECT_EQ(notice,
              "WebServer Starting|Aircaster will now attempt to start its internal web server. "
              "You must click Unblock or Allow to any of the following prompts to allow other "
              "computers to connect to this computer over the network.");
    struct Case {
        const char* port;  // "" leaves ServerPort unset (85)
        bool prompted;
        int opened;
    } cases[] = {
        {"", true, 85},   {"", false, 0},      {"8000", true, 8000}, {"8000", false, 0},
        {"85", true, 85}, {"65621", false, 0},  // 65621 is port 85 as a 16-bit number
    };
    openedPorts.clear();
    for (const Case& c : cases) {
        if (*c.port) writeText("WebAccess", "ServerPort", c.port);
        RecordingNotice prompt;
        confirmFirewall(prompt, &noteOpenedPort);
        EXPECT_EQ(prompt.shown.size(), c.prompted ? 1u : 0u) << c.port;
        if (c.prompted) {
            EXPECT_EQ(prompt.shown[0], notice);
            ASSERT_FALSE(openedPorts.empty());
            EXPECT_EQ(openedPorts.back(), c.opened);
            EXPECT_EQ(readInt("WebAccess", "PreviousServerPort", 0), c.opened);
        }
        openedPorts.clear();
    }
}

}  // namespace
}  // namespace aircaster
