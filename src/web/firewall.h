#pragma once
// Opening the server's port for listeners on other computers, and the notice that comes
// before the first opening of each port.
#include <string_view>

namespace aircaster {

// Asks the host's firewall to let TCP connections to `port` through. Linux has no
// connection-sharing objects to add a port mapping to, and the firewall front-ends (ufw,
// firewalld) need root rights that the desktop process, the only caller, does not have; so
// nothing is changed here and nothing is reported. The owner opens the port with the
// system's own tools.
void openFirewallPort(int port);

// The information box of the first-time firewall prompt; the desktop shows it without an
// owner window and returns when the user has closed it.
class FirewallNotice {
public:
    virtual ~FirewallNotice() = default;
    virtual void showNotice(std::string_view title, std::string_view text) = 0;
};

constexpr std::string_view kFirewallNoticeTitle = "WebServer Starting";
constexpr std::string_view kFirewallNoticeText =
    "Aircaster will now attempt to start its internal web server. You must click Unblock or "
    "Allow to any of the following prompts to allow other computers to connect to this "
    "computer over the network.";

// Before the web server first listens on a new port: when "ServerPort" differs from
// "PreviousServerPort" (as 16-bit port numbers), shows the notice, opens the port with
// `openPort` and stores the port as "PreviousServerPort".
void confirmFirewall(FirewallNotice& notice, void (*openPort)(int port) = openFirewallPort);

}  // namespace aircaster
