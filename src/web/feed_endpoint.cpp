/*
 * Builds the RSS text of a podcast feed in memory and sends it in one go. serveFeed first gathers
 * the items, looking each title up in the folder the request's kbps selects, and sends the head
 * after that, since a missing recording must still be able to turn into a 404. Titles pass through
 * xmlText, which removes what XML cannot carry, and then through formatMarkup, which escapes
 * markup characters. Links and guids are made from the raw title instead, so that they keep naming
 * the stored recording.
 */
#include "web/feed_endpoint.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/recording_library.h"
#include "core/settings.h"
#include "platform/utf8_text.h"
#include "web/answer_head.h"
#include "web/byte_range.h"
#include "web/markup_escape.h"
#include "web/playlist_endpoint.h"
#include "web/public_address.h"
#include "web/request_context.h"
#include "web/request_handler.h"
#include "web/socket_io.h"
#include "web/stream_endpoint.h"
#include "web/url_coding.h"

namespace aircaster {

namespace {

// Arguments: title, host, title, self address (host, src, kbps), language, host. Every
// inserted text is escaped, since the feed is XML.
constexpr std::string_view kChannelStart =
    "<?xml version=\"1.0\" ?>\r\n"
    "<rss version=\"2.0\" xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\" "
    "xmlns:atom=\"http://www.w3.org/2005/Atom\">\r\n"
    "  <channel>\r\n"
    "      <title>%s</title>\r\n"
    "      <link>%s/aircaster.rss</link>\r\n"
    "      <description>%s Audio Subscription</description>\r\n"
    "      <ttl>60</ttl>\r\n"
    "      <generator>Aircaster v. 1.01</generator>\r\n"
    "      <atom:link href=\"%s\" rel=\"self\" type=\"application/rss+xml\" />\r\n"
    "      <language>%s</language>\r\n"
    "      <itunes:image href=\"%s/aircaster-cover.jpg\" />\r\n";

// Arguments: title, title, host, src, kbps, referer, length, title, date.
constexpr std::string_view kItem =
    "      <item>\r\n"
    "         <title>%s</title>\r\n"
    "         <description>%s Audio Subscription</description>\r\n"
    "         <enclosure url=\"%s/aircaster.mp3?src=%U&amp;kbps=%s&amp;ref=%U\" "
    "length=\"%s\" type=\"audio/mpeg\" />\r\n"
    "         <guid isPermaLink=\"false\">aircaster-recording:%U</guid>\r\n"
    "         <pubDate>%s</pubDate>\r\n";
// Argument: seconds.
constexpr std::string_view kItemDuration = "         <itunes:duration>%s</itunes:duration>\r\n";
// Kept apart from kItem so that the optional duration can go between the two.
constexpr std::string_view kItemEnd = "      </item>\r\n";

constexpr std::string_view kChannelEnd =
    "  </channel>\r\n"
    "</rss>\r\n";

// The station feed's own title.
constexpr std::string_view kStationTitle = "Aircaster";

// Milliseconds granted on top of the allowance that grows with the feed's size, so a tiny feed
// still gets 20 seconds.
constexpr int kFeedBudgetExtraMs = 20000;

// Text that XML can hold: control characters (which no XML 1.0 document may contain, escaped
// or not) are dropped, and bytes that are not UTF-8 become '?'.
std::string xmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            // Line breaks fall under the dropped characters too, so a title stays on one line; tab
            // is the one control character below 0x20 that is kept.
            if (byte >= 0x20 || byte == '\t') out += text[i];
            ++i;
            continue;
        }
        const size_t length = utf8SequenceAt(text, i);
        if (length > 0) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            // Stepping a single byte lets decoding resume at the next one: F5 80 80 gives three
            // '?', and valid text behind it survives.
            out += '?';
            ++i;
        }
    }
    return out;
}

// The title is kept raw, neither cleaned nor escaped, because appendItem needs both the readable
// and the exact form. The copy's facts belong to the folder chosen for this feed.
struct FeedItem {
    std::string title;
    CopyFacts copy;
};

void appendItem(std::string& feed, const FeedItem& item, const std::string& host,
                std::string_view kbps, const std::string& referer) {
    const std::string title = xmlText(item.title);
    // Taken from item.title, not the cleaned title: a recording named "Bell" plus byte 07 is shown
    // as "Bell", yet its link must carry %07 to find it.
    const std::string src = "f" + item.title;
    formatMarkup(feed, kItem, title, title, host, src, kbps, referer,
                 std::to_string(item.copy.size), item.title, formatFeedDate(item.copy.modified));
    // Without a known duration the element is left out altogether.
    if (std::optional<int64_t> seconds = copySeconds(item.copy))
        formatMarkup(feed, kItemDuration, std::to_string(*seconds));
    feed += kItemEnd;
}

// The feed's own address, with the parameters that chose what it holds.
std::string selfAddress(const std::string& host, const RequestContext& context) {
    // The result is URL-encoded but not yet escaped for XML; formatMarkup does that on insertion,
    // turning '&' into "&amp;".
    std::string address = publicAddress(host) + "/aircaster.rss";
    char separator = '?';
    // Parameters the request lacked are skipped, and the separator changes only after one was
    // written, so "kbps" alone still follows a '?'.
    for (std::string_view name : {"src", "kbps"}) {
        if (!context.parameters.has(name)) continue;
        address += separator;
        address += name;
        address += '=';
        urlEncode(context.parameters.getParam(name, ""), address);
        separator = '&';
    }
    return address;
}

}  // namespace

void serveFeed(RequestContext& context) {
    // Presence decides, not content: "?src=" is no station request and ends in the bare status
    // line below.
    const bool station = !context.parameters.has("src");
    std::string_view src = context.parameters.getParam("src", kDefaultSrc);
    if (!station && (src.empty() || src[0] != 'f')) {
        // A live source has no feed: the status line alone.
        sendStatus(context.connection, context.socket.get(), kStatusOk);
        return;
    }
    std::string_view kbps = context.parameters.getParam("kbps", kDefaultKbpsText);
    // The number picks the folder, while the text as received goes into the links, so a kbps that
    // is not a number is echoed back unchanged.
    const std::string_view folder = copyFolderForKbps(requestKbps(kbps));

    std::vector<FeedItem> items;
    std::string channelTitle;
    if (station) {
        channelTitle = kStationTitle;
        for (std::string& title : recordingTitles()) {
            // A recording without a copy in this folder is skipped here, whereas the single feed
            // below answers 404 for it. The title is moved only after describeCopy has used it.
            if (auto copy = describeCopy(folder, title)) items.push_back({std::move(title), *copy});
        }
        // Stable, so recordings with equal dates stay in the order recordingTitles gave them.
        std::stable_sort(items.begin(), items.end(), [](const FeedItem& a, const FeedItem& b) {
            return a.copy.modified > b.copy.modified;
        });
    } else {
        // Drops the leading 'f' and cuts the name to at most kMaxText bytes before it is looked
        // up. A src of just "f" yields an empty title.
        std::string title(src.substr(1, kMaxText));
        std::optional<CopyFacts> copy = describeCopy(folder, title);
        if (!copy) {
            answerNotFound(context);
            return;
        }
        channelTitle = title;
        items.push_back({std::move(title), *copy});
    }

    // A HEAD request ends here, before any of the feed is built.
    if (sendOkHead(context, kRssType) != IoResult::Done || !wantsBody(context)) return;
    const std::string host = xmlText(publicAddress(context.host));
    const std::string title = xmlText(channelTitle);
    std::string feed;
    formatMarkup(feed, kChannelStart, title, host, title, selfAddress(context.host, context),
                 xmlText(readText(setting::kFeedLanguage)), host);
    for (const FeedItem& item : items) appendItem(feed, item, host, xmlText(kbps), context.referer);
    feed += kChannelEnd;
    // The time budget is one millisecond per byte plus the fixed extra: 5000 bytes get 25000 ms.
    // Capping the size part at 1 << 24 keeps the cast and the sum within int.
    sendAll(context.connection, context.socket.get(), feed,
            static_cast<int>(std::min<size_t>(feed.size(), 1 << 24)) + kFeedBudgetExtraMs);
}

}  // namespace aircaster
