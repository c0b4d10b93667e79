#include "web/firewall.h"

namespace aircaster {

void openFirewallPort(int /*port*/) {}

}  // namespace aircaster
