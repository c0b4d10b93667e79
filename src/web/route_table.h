#pragma once
// The paths the server answers and their handlers.
#include <array>
#include <span>
#include <string_view>

namespace aircaster {

struct RequestContext;
using RouteHandler = void (*)(RequestContext& context);

struct Route {
    std::string_view name;  // the request path without its leading '/'
    RouteHandler handler;   // null: the path is answered as an unknown one
};

using RouteTable = std::span<const Route>;

// The server's routes, in the order they are compared; the first exact match wins.
RouteTable serverRoutes();
// The route for a decoded path without its leading '/', or null.
const Route* findRoute(RouteTable routes, std::string_view name);

}  // namespace aircaster
