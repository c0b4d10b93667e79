/*
 * Joins confirmFirewall to the desktop: the box, and in the overload without arguments the
 * firewall too, live on the stack for one call only.
 */
#include "ui/firewall_prompt.h"

#include "ui/message_boxes.h"
#include "ui/text.h"

namespace aircaster {

void FirewallMessageBox::showNotice(std::string_view title, std::string_view text) {
    showInformation(nullptr, toQt(title), toQt(text));
}

void confirmFirewallOnDesktop(FirewallHost& firewall) {
    FirewallMessageBox box;
    confirmFirewall(box, firewall);
}

void confirmFirewallOnDesktop() {
    SystemFirewall firewall;
    confirmFirewallOnDesktop(firewall);
}

}  // namespace aircaster
