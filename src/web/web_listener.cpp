#include "web/web_listener.h"

#include "core/settings.h"
#include "platform/thread.h"
#include "web/web_connection.h"

namespace aircaster {

namespace {

std::atomic<int> startCount{1};

}  // namespace

int webStartCount() {
    return startCount.load(std::memory_order_relaxed);
}

WebListener::~WebListener() {
    stop(kStopLimitMs);
    routes_.store(nullptr);
    routeCount_.store(0);
    connections_.stopAll();
    streams_.stop(kStopLimitMs);
}

void WebListener::startWebServer() {
    startCount.fetch_add(1, std::memory_order_relaxed);
    int port = readInt("WebAccess", "ServerPort", kDefaultPort);
    configuredPort_.store(port, std::memory_order_relaxed);
    stop(kStopLimitMs);
    setPort(static_cast<uint16_t>(port));
    // The routes are in place before the first connection can be accepted.
    RouteTable routes = serverRoutes();
    routes_.store(routes.data());
    routeCount_.store(routes.size());
    if (!streams_.running()) streams_.startStreams();
    start(kPriorityLowest);
}

void WebListener::stopWebServer() {
    stop(kStopLimitMs);
    connections_.stopAll();
    streams_.stop(kStopLimitMs);
}

void WebListener::onAccept(UniqueSocket& accepted) {
    const Route* routes = routes_.load();
    RouteTable table = routes != nullptr ? RouteTable(routes, routeCount_.load()) : RouteTable();
    std::lock_guard<std::mutex> starting(startGate_);
    connections_.addAndStart(new WebConnection(std::move(accepted), table, &streams_, &startGate_));
}

}  // namespace aircaster
