#include "web/route_table.h"

#include "web/stream_endpoint.h"

namespace aircaster {

namespace {

// The connect page, the playlists, the feed and the banner get their handlers with their
// endpoints; until then their paths get the answer of an unknown path.
constexpr std::array<Route, 5> kRoutes = {{
    {"", nullptr},               // connect page
    {"aircaster.m3u", nullptr},  // M3U or ASX playlist
    {"aircaster.rss", nullptr},  // podcast feed
    {"aircaster.mp3", serveStream},
    {"asxbanner.jpg", nullptr},  // ASX banner picture
}};

}  // namespace

RouteTable serverRoutes() {
    return kRoutes;
}

const Route* findRoute(RouteTable routes, std::string_view name) {
    for (const Route& route : routes) {
        if (route.name == name) return route.handler != nullptr ? &route : nullptr;
    }
    return nullptr;
}

}  // namespace aircaster
