#include "web/feed_endpoint.h"

#include <string>

#include "core/recording_library.h"
#include "core/settings.h"
#include "web/answer_head.h"
#include "web/markup_escape.h"
#include "web/playlist_endpoint.h"
#include "web/request_context.h"
#include "web/request_handler.h"
#include "web/stream_endpoint.h"

namespace aircaster {

namespace {

// Arguments: title, host, title, title, title, host, src, kbps, referer. Every inserted text
// is escaped, since the feed is XML.
constexpr std::string_view kRssType = "application/rss+xml";
constexpr std::string_view kRssText =
    "<?xml version=\"1.0\" ?>\r\n"
    "<rss version=\"2.0\">\r\n"
    "  <channel>\r\n"
    "      <title>%s</title>\r\n"
    "      <link>http://%s/aircaster.rss</link>\r\n"
    "      <description>%s Audio Subscription</description>\r\n"
    "      <ttl>60</ttl>\r\n"
    "      <generator>Aircaster v. 1.01</generator>\r\n"
    "      <item>\r\n"
    "         <title>%s</title>\r\n"
    "         <description>%s Audio Subscription</description>\r\n"
    "         <enclosure url=\"http://%s/aircaster.mp3?src=%U&amp;kbps=%s&amp;ref=%U\" "
    "type=\"audio/mpeg\" />\r\n"
    "      </item>\r\n"
    "  </channel>\r\n"
    "</rss>\r\n";

}  // namespace

void serveFeed(RequestContext& context) {
    std::string_view src = context.parameters.getParam("src", kDefaultSrc);
    if (src.empty() || src[0] != 'f') {
        sendStatus(context.connection, context.socket.get(), kStatusOk);
        return;
    }
    std::string title(src.substr(1, kMaxText));
    std::string_view kbps = context.parameters.getParam("kbps", kDefaultKbpsText);
    if (!describeCopy(copyFolderForKbps(requestKbps(kbps)), title)) {
        answerNotFound(context);
        return;
    }
    if (sendOkHead(context, kRssType) != IoResult::Done || !wantsBody(context)) return;
    sendMarkupFormatted(context, kRssText, title, context.host, title, title, title, context.host,
                        src, kbps, context.referer);
}

}  // namespace aircaster
