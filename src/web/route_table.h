#pragma once
// The paths the server answers and their handlers.
#include <array>
#include <span>
#include <string_view>

namespace aircaster {

struct RequestContext;
using RouteHandler = void (*)(RequestContext& context);

using RouteSwitch = bool (*)();

struct Route {
    std::string_view name;  // the request path without its leading '/'
    RouteHandler handler;   // null: the path is answered as an unknown one
    // Asked at each request when given: false answers the path as an unknown one (GET,
    // HEAD and OPTIONS alike), for a page a setting turns off.
    RouteSwitch enabled = nullptr;
};

using RouteTable = std::span<const Route>;

// The server's routes, in the order they are compared; the first exact match wins.
RouteTable serverRoutes();
// The route for a decoded path without its leading '/', or null.
const Route* findRoute(RouteTable routes, std::string_view name);

}  // namespace aircaster
