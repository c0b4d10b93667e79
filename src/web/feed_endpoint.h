#pragma once
// "/aircaster.rss": an RSS 2.0 feed whose one item is a recording's MP3 file, for podcast
// readers. A request for a live source gets nothing after the status line.
namespace aircaster {

struct RequestContext;

void serveFeed(RequestContext& context);

}  // namespace aircaster
