#pragma once
// "/status.json" and "/metrics": the station's figures (live/station_status.h) for monitors,
// as JSON and in the Prometheus text format. Each is served while its setting is on
// (WebAccess StatusJson, on by default; WebAccess Metrics, off by default); off, the path is
// answered as an unknown one.
#include <string_view>

namespace aircaster {

struct RequestContext;

inline constexpr std::string_view kStatusJsonType = "application/json; charset=utf-8";
inline constexpr std::string_view kMetricsType = "text/plain; version=0.0.4; charset=utf-8";

bool statusJsonEnabled();
bool metricsEnabled();
void serveStatusJson(RequestContext& context);
void serveMetrics(RequestContext& context);

}  // namespace aircaster
