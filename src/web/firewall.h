#pragma once
// Opening the server's port for listeners on other computers.

namespace aircaster {

// Asks the host's firewall to let TCP connections to `port` through. Linux has no
// connection-sharing objects to add a port mapping to, and the firewall front-ends (ufw,
// firewalld) need root rights that the desktop process, the only caller, does not have; so
// nothing is changed here and nothing is reported. The owner opens the port with the
// system's own tools.
void openFirewallPort(int port);

}  // namespace aircaster
