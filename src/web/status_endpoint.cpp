/*
 * Answers two monitoring paths with the station's current figures, one as JSON and one as metrics
 * text. Each handler collects the figures anew and renders them to one string, which a shared
 * helper sends; the two switches read their settings at each call.
 */
#include "web/status_endpoint.h"

#include <string>

#include "core/settings.h"
#include "live/station_status.h"
#include "web/answer_head.h"
#include "web/request_context.h"
#include "web/socket_io.h"

namespace aircaster {

namespace {

// Budget of the whole body.
constexpr int kBodyBudgetMs = 10000;

void sendFigures(RequestContext& context, std::string_view type, const std::string& body) {
    // Figures change from one request to the next: no cache keeps them.
    AnswerHead head{
        AnswerStatus::Ok, type,
        "Content-Length: " + std::to_string(body.size()) + "\r\nCache-Control: no-cache\r\n"};
    // The head carries the full body's length even when no body is wanted, and a failed head ends
    // the answer.
    if (sendAnswerHead(context, head) != IoResult::Done || !wantsBody(context)) return;
    sendAll(context.connection, context.socket.get(), std::string_view(body), kBodyBudgetMs);
}

}  // namespace

bool statusJsonEnabled() {
    return readBool(setting::kStatusJson);
}

bool metricsEnabled() {
    return readBool(setting::kMetrics);
}

void serveStatusJson(RequestContext& context) {
    sendFigures(context, kStatusJsonType, stationStatusJson(collectStationStatus()));
}

void serveMetrics(RequestContext& context) {
    sendFigures(context, kMetricsType, stationStatusMetrics(collectStationStatus()));
}

}  // namespace aircaster
