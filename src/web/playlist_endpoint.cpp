#include "web/playlist_endpoint.h"

#include "core/settings.h"
#include "web/answer_head.h"
#include "web/banner_endpoint.h"
#include "web/markup_escape.h"
#include "web/public_address.h"
#include "web/request_context.h"
#include "web/web_listener.h"

namespace aircaster {

namespace {

// Arguments: title, title, host, start count, link, link, host, src, kbps, referer. The
// playlist is XML: every inserted text is escaped, and so are the '&'s between the stream
// address's parameters, which players that read the playlist as XML would refuse raw.
constexpr std::string_view kAsxType = "video/x-ms-asf";
constexpr std::string_view kAsxText =
    "<ASX version = \"3.0\" BANNERBAR=\"fixed\">\r\n"
    "<TITLE>%s</TITLE>\r\n"
    "<ENTRY>\r\n"
    "<TITLE>%s</TITLE>\r\n"
    "<BANNER HREF = \"%s/asxbanner.jpg?id=%d\">\r\n"
    "<moreinfo href = \"%s\" />\r\n"
    "<abstract>Click here to go to %s</abstract>\r\n"
    "</BANNER>\r\n"
    "<REF HREF = \"%s/aircaster.mp3?src=%U&amp;kbps=%s&amp;ref=%U\" />\r\n"
    "</ENTRY>\r\n"
    "</ASX>\r\n";

// Arguments: title, host, src, kbps, referer. Plain text, one entry per line: the texts go
// in without their control characters (see oneLine).
constexpr std::string_view kM3uType = "audio/x-mpegurl";
constexpr std::string_view kM3uText =
    "#EXTM3U\r\n"
    "#EXTINF:-1,%s\r\n"
    "%s/aircaster.mp3?src=%U&kbps=%s&ref=%U\r\n";

// The text without control characters. A line break in a title or in the kbps parameter
// would otherwise end the entry and add lines of the sender's choosing to the playlist.
std::string oneLine(std::string_view text) {
    std::string line;
    line.reserve(text.size());
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) line += c;
    }
    return line;
}

}  // namespace

std::string playlistTitle(std::string_view src) {
    if (!src.empty() && src[0] == 'f') return std::string(src.substr(1, kMaxText));
    int number = parseDecimal(src);
    return liveSourceName(number);
}

void servePlaylist(RequestContext& context) {
    std::string_view src = context.parameters.getParam("src", kDefaultSrc);
    std::string title = playlistTitle(src);
    std::string_view kbps = context.parameters.getParam("kbps", kDefaultKbpsText);
    const bool asx = context.userAgent.find("Windows") != std::string::npos;
    if (sendOkHead(context, asx ? kAsxType : kM3uType) != IoResult::Done || !wantsBody(context))
        return;
    if (asx) {
        std::string link = readBool(setting::kCustomAsxBanner)
                               ? readText(setting::kCustomAsxBannerUrl)
                               : publisherHomePage();
        const std::string base = publicAddress(context.host);
        sendMarkupFormatted(context, kAsxText, title, title, base, webStartCount(), link, link,
                            base, src, kbps, context.referer);
    } else {
        sendFormatted(context, kM3uText,
                      {oneLine(title), oneLine(publicAddress(context.host)), src, oneLine(kbps),
                       context.referer});
    }
}

}  // namespace aircaster
