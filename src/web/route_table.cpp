/*
 * Looks up the handler for a request path by scanning one constant table. The table has static
 * storage, so the span handed out and the route pointers found in it stay valid while the program
 * runs.
 */
#include "web/route_table.h"

#include "web/banner_endpoint.h"
#include "web/connect_page.h"
#include "web/feed_endpoint.h"
#include "web/playlist_endpoint.h"
#include "web/status_endpoint.h"
#include "web/stream_endpoint.h"

namespace aircaster {

namespace {

constexpr std::array<Route, 8> kRoutes = {{
    {"", serveConnectPage},
    {"aircaster.m3u", servePlaylist},  // M3U or ASX playlist
    {"aircaster.rss", serveFeed},      // podcast feed
    {"aircaster.mp3", serveStream},
    {"asxbanner.jpg", serveBanner},       // ASX banner picture
    {"aircaster-cover.jpg", serveCover},  // the feeds' cover picture
    {"status.json", serveStatusJson, statusJsonEnabled},
    {"metrics", serveMetrics, metricsEnabled},
}};

}  // namespace

RouteTable serverRoutes() {
    return kRoutes;
}

const Route* findRoute(RouteTable routes, std::string_view name) {
    for (const Route& route : routes) {
        if (route.name != name) continue;
        // A matching row that is switched off ends the search, so a later row of the same name is
        // not tried.
        if (route.handler == nullptr || (route.enabled != nullptr && !route.enabled()))
            return nullptr;
        return &route;
    }
    return nullptr;
}

}  // namespace aircaster
