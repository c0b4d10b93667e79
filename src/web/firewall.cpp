#include "web/firewall.h"

#include <cstdint>

#include "core/settings.h"

namespace aircaster {

void openFirewallPort(int /*port*/) {}

void confirmFirewall(FirewallNotice& notice, void (*openPort)(int port)) {
    int port = readInt(setting::kServerPort);
    int previous = readInt(setting::kPreviousServerPort);
    if (static_cast<uint16_t>(port) == static_cast<uint16_t>(previous)) return;
    notice.showNotice(kFirewallNoticeTitle, kFirewallNoticeText);
    if (openPort) openPort(port);
    // Stored even when the opening was refused, so the prompt is not repeated for the port.
    writeInt(setting::kPreviousServerPort, port);
}

}  // namespace aircaster
