/*
 * Accepts connections and gives each its own worker, along with the route table and one of a fixed
 * set of stream loops. A start first stops the listener thread, then replaces port and routes and
 * runs it again. A stop ends that thread, then the connections, then the loops.
 */
#include "web/web_listener.h"

#include <algorithm>

#include "core/settings.h"
#include "platform/this_process.h"
#include "platform/thread.h"
#include "web/web_connection.h"

namespace aircaster {

namespace {

std::atomic<int> startCount{1};

}  // namespace

int webStartCount() {
    return startCount.load(std::memory_order_relaxed);
}

WebListener::WebListener() {
    // At least one loop, as onAccept takes its index modulo their number.
    const int count = std::clamp(usableProcessorCount(), 1, kMaxStreamLoops);
    for (int i = 0; i < count; ++i) streams_.push_back(makeWorker<StreamHub>());
}

int WebListener::streamCount() const {
    int n = 0;
    for (const auto& loop : streams_) n += loop->streamCount();
    return n;
}

WebListener::~WebListener() {
    // The listener goes first so that it adds no connection while stopAll runs.
    stop(kStopLimitMs);
    routes_.store(nullptr);
    routeCount_.store(0);
    connections_.stopAll();
    // The loops go last because connections are given plain pointers to them.
    for (auto& loop : streams_) loop->stop(kStopLimitMs);
}

void WebListener::startWebServer() {
    startCount.fetch_add(1, std::memory_order_relaxed);
    int port = readInt(setting::kServerPort);
    configuredPort_.store(port, std::memory_order_relaxed);
    stop(kStopLimitMs);
    setPort(static_cast<uint16_t>(port));
    // The routes are in place before the first connection can be accepted.
    RouteTable routes = serverRoutes();
    routes_.store(routes.data());
    routeCount_.store(routes.size());
    for (auto& loop : streams_) {
        // Loops still running from an earlier start are left alone, so a restart does not stop
        // their streams.
        if (!loop->running()) loop->startStreams();
    }
    start(kPriorityLowest);
}

void WebListener::stopWebServer() {
    stop(kStopLimitMs);
    connections_.stopAll();
    for (auto& loop : streams_) loop->stop(kStopLimitMs);
}

void WebListener::onAccept(UniqueFd& accepted) {
    const Route* routes = routes_.load();
    RouteTable table = routes != nullptr ? RouteTable(routes, routeCount_.load()) : RouteTable();
    StreamHub* loop = streams_[nextLoop_++ % streams_.size()].get();
    connections_.addAndStart(makeWorker<WebConnection>(std::move(accepted), table, loop));
}

}  // namespace aircaster
