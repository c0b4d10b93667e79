#pragma once
// Opening the server's port for listeners on other computers, and the notice that comes
// before the first opening of each port. Only a firewall that is active is asked or named:
// firewalld while it runs (its port is opened through firewall-cmd, which asks polkit for
// the right), ufw while it is enabled (which only root can change: the notice says the
// command to run). Without an active firewall there is nothing to open and nothing to tell.
#include <string>
#include <string_view>

namespace aircaster {

enum class FirewallKind { None, Firewalld, Ufw };

// Finding the active firewall and opening a port in it.
class FirewallHost {
public:
    virtual ~FirewallHost() = default;
    virtual FirewallKind activeFirewall() = 0;
    // Asks the firewall to let TCP connections to `port` through, now and after a restart;
    // whether it did.
    virtual bool openPort(FirewallKind kind, int port) = 0;
};

// The system's: firewall-cmd found on PATH, and ufw's configuration file.
class SystemFirewall : public FirewallHost {
public:
    static constexpr std::string_view kUfwConfig = "/etc/ufw/ufw.conf";
    // How long firewall-cmd may take, a polkit question included.
    static constexpr int kStateLimitMs = 10000;
    static constexpr int kOpenLimitMs = 120000;

    explicit SystemFirewall(std::string ufwConfig = std::string(kUfwConfig))
        : ufwConfig_(std::move(ufwConfig)) {}
    // firewalld when `firewall-cmd --state` says it runs, else ufw when its configuration
    // says ENABLED=yes, else none.
    FirewallKind activeFirewall() override;
    // firewalld: `firewall-cmd --add-port=N/tcp`, then the same with --permanent. Nothing for
    // the others.
    bool openPort(FirewallKind kind, int port) override;

private:
    std::string ufwConfig_;
};

// Whether ufw's configuration text enables it (a line ENABLED=yes, quoted or not).
bool ufwConfigEnabled(std::string_view text);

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
// The notice for ufw, with the port.
std::string ufwNoticeText(int port);

// Before the web server first listens on a new port: when "ServerPort" differs from
// "PreviousServerPort" (as 16-bit port numbers), tells the user and opens the port in the
// active firewall (firewalld: the notice, then the opening; ufw: the notice with the command
// to run; none: nothing), and stores the port as "PreviousServerPort", also when the opening
// was refused, so that the port is not asked about again.
void confirmFirewall(FirewallNotice& notice, FirewallHost& firewall);

}  // namespace aircaster
