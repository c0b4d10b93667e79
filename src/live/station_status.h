#pragma once
// The station's figures for its operators: per live stream (each source's low and high
// encoder) the listeners now, the peak, the total since the engine was made, the bytes sent
// and the encoder's restarts; the engine's uptime and the number of recordings. The same
// figures are written as JSON (the status page, aircasterctl status --json) and as
// Prometheus text (the metrics page).
#include <cstdint>
#include <string>
#include <vector>

namespace aircaster {

struct StreamStatus {
    int source = 0;     // 1 to 8
    std::string name;   // the source's display name, as the settings hold it
    bool high = false;  // the source's high encoder, or its low one
    int kbps = 0;       // the encoder's bitrate
    int64_t listeners = 0;
    int64_t peak = 0;
    int64_t total = 0;
    uint64_t bytesSent = 0;
    int64_t restarts = 0;
};

struct StationStatus {
    int64_t uptimeSeconds = 0;  // since the engine first started in this process
    int64_t recordings = 0;
    std::vector<StreamStatus> streams;  // source by source, low encoder first
};

// The engine's first start; later starts and restarts keep the time.
void markEngineStarted();
// The figures now: every running source's two streams (none while the audio input is
// stopped), the uptime (0 before the first start) and the recordings in the library.
StationStatus collectStationStatus();

// A JSON object: {"uptime_seconds":N,"recordings":N,"streams":[...]}, each stream an object
// with source, name, encoder ("low" or "high"), kbps, listeners, listener_peak, listeners_total,
// bytes_sent and encoder_restarts. "streams" is a list whatever its length. Any bytes in a name
// give valid JSON: quotes, backslashes and control characters are escaped, and a byte that does not
// belong to well-formed UTF-8 becomes U+FFFD.
std::string stationStatusJson(const StationStatus& status);
// The Prometheus text exposition format (version 0.0.4): a HELP and a TYPE line for each
// metric, then one sample per stream labelled by source, name, encoder and kbps; label values are
// well-formed UTF-8 with backslash, double quote and line feed escaped.
std::string stationStatusMetrics(const StationStatus& status);

// `text` with every byte that does not belong to well-formed UTF-8 replaced by U+FFFD.
std::string wellFormedUtf8(std::string_view text);

}  // namespace aircaster
