#pragma once
// "/": the setup page for the station's owner. It lists, for every live source and every
// recording, the addresses a web designer links to, shows a welcome text during the first
// day, and warns when the addresses would only work inside a private network. Each address
// appears twice: the link on the host by which the browser came, the visible text on the
// station's public host with the server's port (unless it is 80).
namespace aircaster {

struct RequestContext;

// HTTP's own port, which an address leaves unnamed.
constexpr int kHttpPort = 80;
// How long the welcome text is shown after the first display of the page.
constexpr int kWelcomeSeconds = 86400;
// The clamping of the bitrates that the page shows.
constexpr int kMinDialUpKbps = 8;
constexpr int kMaxDialUpKbps = 56;
constexpr int kMinBroadBandKbps = 24;
constexpr int kMaxBroadBandKbps = 320;

void serveConnectPage(RequestContext& context);

}  // namespace aircaster
