#pragma once
// The first-time firewall prompt of the desktop: before the web server first listens on a new
// port, an information box without an owner when a firewall is active, then the port's
// opening.
#include <string_view>

#include "web/firewall.h"

namespace aircaster {

class FirewallMessageBox : public FirewallNotice {
public:
    void showNotice(std::string_view title, std::string_view text) override;
};

// confirmFirewall with the box above and `firewall`, by default the system's.
void confirmFirewallOnDesktop(FirewallHost& firewall);
void confirmFirewallOnDesktop();

}  // namespace aircaster
