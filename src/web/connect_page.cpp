#include "web/connect_page.h"

#include <algorithm>
#include <ctime>

#include "core/program_version.h"
#include "core/recording_library.h"
#include "core/settings.h"
#include "live/live_source.h"
#include "live/running_sources.h"
#include "platform/tcp_socket.h"
#include "web/answer_head.h"
#include "web/banner_endpoint.h"
#include "web/local_address.h"
#include "web/markup_escape.h"
#include "web/public_address.h"
#include "web/request_context.h"
#include "web/socket_io.h"

namespace aircaster {

namespace {

// The page head; its one argument is the top right cell of the header, empty.
constexpr std::string_view kHtmlType = "text/html; charset=UTF-8";
constexpr std::string_view kHead =
    "<html><head><title>"
    "Aircaster</title>\r\n<style>\r\n<!--\r\nbody { margin: 0; color: "
    "#444; background-color: #fff; font-family: Arial,sans-serif; font-size: "
    "9pt; }h1 { font-weight: normal; font-size: 14pt; padding-bottom: "
    "8px; margin-bottom: 10px; padding-left: 3px; color: #000; border-bottom: "
    "#e34147 2px solid; }h2 { font-weight: bold; font-size: 12pt; color: "
    "#4a4a4a;}h3 { font-weight: normal; font-size: 12pt; color: #000;"
    " border-bottom: #e34147 1px solid; }h4 { font-weight: bold; font-size: "
    "10pt; color: #426792;}A { color: #444; text-decoration: underline "
    "}A:visited { color: #444; }A:hover { color: #1E9000; }A:active { "
    "color: #1E9000; }.th { color: #ffffff; text-decoration: none; }A:visited.th "
    "{ color: #ffffff; text-decoration: none;}A:hover.th { color: #ffffff;"
    " text-decoration: underline;}A:active.th { color: #ffffff;}A.active "
    "{ color: #ffffff; text-decoration: none }A:visited.active { color: "
    "#ffffff; }A:hover.active { color: #ffffff; }A:active.active { color: "
    "#ffffff; }A.inactive { color: #003366; text-decoration: none; }A:visited.inactive "
    "{ color: #003366; }A:hover.inactive { color: #003366; text-decoration: "
    "underline; }A:active.inactive { color: #003366; }.subnav { color: "
    "#ffffff; text-decoration: underline; }A:visited.subnav { color: "
    "#ffffff; text-decoration: underline;}A:hover.subnav { color: #ffffff;"
    " text-decoration: underline;}A:active.subnav { color: #ffffff;}-->"
    "\r\n</style></head><body style=\"background-color: #eeeeee;\"><br>"
    "<table align=center valign=top cellpadding=20 cellspacing=0 style=\"border: "
    "#bbbbbb 1px solid;\" width=96%% height=96%%><tr><td bgcolor=\"ffffff\" "
    "valign=top><table border=0 width=100%% cellpadding=0 cellspacing=0>"
    "<tr><td><font size=5 color=#123759><b>Aircaster</b></font></td><td "
    "align=right valign=bottom>%s</td></tr><tr><td colspan=2><hr style=\"height: "
    "1px; color=#003366\"></td></tr><tr><td colspan=2 height=20></td>"
    "</tr></table>";

// Shown during the first day.
constexpr std::string_view kWelcome =
    "Welcome and thank you for installing Aircaster.<p>Since this is "
    "your first time running the software please do the following:<ol>"
    "<li>Connect the audio you want to stream to the line input of your "
    "computer (assuming you want live streaming).<br>Click on one of "
    "the links below to test if it works. If it does not appear to work "
    "or is too soft or loud, open the system's mixer (alsamixer, or the "
    "desktop's sound settings) to adjust the recording volume.<li>Add any recordings using "
    "Settings -&gt; Recordings "
    "if you want to stream fixed pre-recorded audio.<li>To make the connection "
    "available from the public internet use Settings -&gt; General -&gt;"
    " Connection.</ol>That is it! "
    "Your server should be up and running in just minutes. If you have "
    "any problems see the help manual and support (from the Help menu).<p>"
    "<hr><p>";

constexpr std::string_view kIntro =
    "This is just an information setup page for Aircaster to provide "
    "the links. Ask your website developer to include these links in "
    "your website.<p><center><table>";

// One block per live source. Arguments: title, then for the broadband and then the dial-up
// address: request host, source, kbps, public host, source, kbps.
constexpr std::string_view kSourceBlock =
    "<tr><td colspan=3><b>%s</b></td></td><tr><td>Broadband Stream</td>"
    "<td width=20></td><td><a href=\"%s/aircaster.m3u?src=%d&kbps=%d\">"
    "%s/aircaster.m3u?src=%d&kbps=%d</a></td></tr><tr><td>Dialup "
    "Stream</td><td width=20></td><td><a href=\"%s/aircaster.m3u?src=%d&kbps=%d\">"
    "%s/aircaster.m3u?src=%d&kbps=%d</a></td></tr><tr><td>&nbsp;"
    "</td></tr>";

// One block per recording. Arguments: the title, then six groups (broadband and dial-up
// stream, download and podcast) of request host, title, kbps, public host, title, kbps.
constexpr std::string_view kRecordingBlock =
    "<tr><td colspan=3><b>%s</b></td></td><tr><td>Broadband Stream</td>"
    "<td width=20></td><td><a href=\"%s/aircaster.m3u?src=f%U&kbps=%d\">"
    "%s/aircaster.m3u?src=f%U&kbps=%d</a></td></tr><tr><td>Dialup "
    "Stream</td><td width=20></td><td><a href=\"%s/aircaster.m3u?src=f%U&kbps=%d\">"
    "%s/aircaster.m3u?src=f%U&kbps=%d</a></td></tr><tr><td>Broadband "
    "Download</td><td width=20></td><td><a href=\"%s/aircaster.mp3?src=f%U&kbps=%d\">"
    "%s/aircaster.mp3?src=f%U&kbps=%d</a></td></tr><tr><td>Dialup "
    "Download</td><td width=20></td><td><a href=\"%s/aircaster.mp3?src=f%U&kbps=%d\">"
    "%s/aircaster.mp3?src=f%U&kbps=%d</a></td></tr><tr><td>Broadband "
    "Podcast</td><td width=20></td><td><a href=\"%s/aircaster.rss?src=f%U&kbps=%d\">"
    "%s/aircaster.rss?src=f%U&kbps=%d</a></td></tr><tr><td>Dialup "
    "Podcast</td><td width=20></td><td><a href=\"%s/aircaster.rss?src=f%U&kbps=%d\">"
    "%s/aircaster.rss?src=f%U&kbps=%d</a></td></tr><tr><td>&nbsp;"
    "</td></tr>";

// Shown when the public host is a private address.
constexpr std::string_view kPrivateWarning =
    "<tr><td valign=top>Warning</td><td width=20></td><td><font color=#800000>"
    "Because your computer is on a private network<br> you must setup "
    "your router and enter the known host details<br> for the links to "
    "work properly from a public IP.</font></td></tr>";

constexpr std::string_view kListEnd = "</table></center><p>";

// The foot: a dark bar with the program's name at the left and, at the right, the
// publisher's credit line and a link to its web site. Sent as it is, so "100%" stays.
constexpr std::string_view kFootStart =
    "<tr><td valign=bottom bgcolor=#ffffff><table border=0 width=100% "
    "cellpadding=0 cellspacing=0><tr><td bgcolor=#123759 height=40><table "
    "border=0 width=100% cellpadding=0 cellspacing=0><tr><td width=10>"
    "&nbsp;</td><td valign=center><font color=#ffffff><b>";
constexpr std::string_view kFootAfterVersion =
    "</b></font></td><td align=right><font color=#ffffff>";

constexpr std::string_view kFootEnd =
    "<td width=10>&nbsp;</td></tr></table></td></tr></table></td></tr>"
    "</table></body></html>";

constexpr std::string_view kSubnavLinkStart = "<br><a class=subnav href=\"";
constexpr std::string_view kSubnavLinkMiddle = "\">";
constexpr std::string_view kSubnavLinkEnd = "</a></font></td>";

// True while the welcome text is shown; the first display stores its time.
bool showWelcome() {
    int now = static_cast<int>(std::time(nullptr));
    int first = readInt(setting::kFirstDisplay);
    if (first == 0) {
        first = now;
        writeInt(setting::kFirstDisplay, now);
    }
    return static_cast<int64_t>(now) < static_cast<int64_t>(first) + kWelcomeSeconds;
}

std::string publicHost() {
    if (readBool(setting::kHostKnown)) return readText(setting::kHost);
    return formatDottedAddress();
}

// The port listeners reach this server on: the one the browser's connection came in on, or
// the configured one.
int servicePort(int socket) {
    if (std::optional<uint16_t> port = localPort(socket)) return *port;
    return readInt(setting::kServerPort);
}

// The host as a visible address names it: with the port unless that is HTTP's own, 80, or
// the host already carries one.
std::string hostWithPort(const std::string& host, int port) {
    if (port == kHttpPort || host.find(':') != std::string::npos) return host;
    return host + ":" + std::to_string(port);
}

std::string pageFoot() {
    std::string link = publisherHomePage();
    std::string foot(kFootStart);
    foot += kProgramVersionText;
    foot += kFootAfterVersion;
    appendEscapedMarkup(foot, readText(setting::kPublisherCredit));
    foot += kSubnavLinkStart;
    appendEscapedMarkup(foot, link);
    foot += kSubnavLinkMiddle;
    appendEscapedMarkup(foot, link);
    foot += kSubnavLinkEnd;
    foot += kFootEnd;
    return foot;
}

}  // namespace

void serveConnectPage(RequestContext& context) {
    const WorkerThread& thread = context.connection;
    const int socket = context.socket.get();
    // Link targets on the host the browser came by, visible texts on the public one; both
    // on the public address when one is set.
    const std::string requestHost = publicAddress(context.host);
    const std::string publicName = publicHost();
    // What the page shows is copied into web sites: it must work as it stands.
    const std::string visibleHost = publicAddress(hostWithPort(publicName, servicePort(socket)));
    // The page clamps whatever is stored, also a value the encoders cannot use.
    const int dialUp =
        std::clamp(readStoredInt(setting::kDialUpKbps), kMinDialUpKbps, kMaxDialUpKbps);
    const int broadBand =
        std::clamp(readStoredInt(setting::kBroadBandKbps), kMinBroadBandKbps, kMaxBroadBandKbps);

    // A HEAD gets the head alone, and does not count as the page's first display.
    if (sendOkHead(context, kHtmlType) != IoResult::Done || !wantsBody(context)) return;
    sendMarkupFormatted(context, kHead, "");
    if (showWelcome()) sendText(thread, socket, kWelcome);
    sendText(thread, socket, kIntro);

    const int sources = configuredSourceCount();
    for (int n = 1; n <= sources; ++n) {
        std::string title = liveSourceName(n);
        sendMarkupFormatted(context, kSourceBlock, title, requestHost, n, broadBand, visibleHost, n,
                            broadBand, requestHost, n, dialUp, visibleHost, n, dialUp);
    }

    for (const std::string& r : recordingTitles()) {
        sendMarkupFormatted(context, kRecordingBlock, r,                           //
                            requestHost, r, broadBand, visibleHost, r, broadBand,  // stream
                            requestHost, r, dialUp, visibleHost, r, dialUp,        //
                            requestHost, r, broadBand, visibleHost, r, broadBand,  // download
                            requestHost, r, dialUp, visibleHost, r, dialUp,        //
                            requestHost, r, broadBand, visibleHost, r, broadBand,  // podcast
                            requestHost, r, dialUp, visibleHost, r, dialUp);
    }

    if (isPrivateAddress(resolveHost(publicName))) sendText(thread, socket, kPrivateWarning);
    sendText(thread, socket, kListEnd);
    sendText(thread, socket, pageFoot());
}

}  // namespace aircaster
