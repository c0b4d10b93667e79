#pragma once
// "/aircaster.rss": RSS 2.0 podcast feeds. With "src=fTITLE", the feed of one recording; with
// no "src" at all, the station's feed of every recording, newest first. Each item's enclosure
// names the copy the feed's kbps chooses, with that copy's length, and carries a guid that
// stays with its title, the copy's date and its duration. A request for a live source gets
// the status line alone; a recording that does not exist gets 404.
#include <string_view>

namespace aircaster {

struct RequestContext;

inline constexpr std::string_view kRssType = "application/rss+xml";

void serveFeed(RequestContext& context);

}  // namespace aircaster
