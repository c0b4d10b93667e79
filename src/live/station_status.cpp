/*
 * Takes a snapshot of the station's figures and writes it as JSON or as Prometheus text.
 * collectStationStatus reads the engine's start time, the recordings and the counters of the
 * running sources into plain values. The two writers work from that snapshot alone and never touch
 * the engine. Display names are free text, so both writers first replace stray bytes through
 * wellFormedUtf8 and then escape what their own format reserves.
 */
#include "live/station_status.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>

#include "core/recording_library.h"
#include "core/settings.h"
#include "live/live_encoder.h"
#include "live/live_source.h"
#include "live/running_sources.h"
#include "platform/utf8_text.h"

namespace aircaster {

namespace {

// Steady milliseconds of the engine's first start; 0 before it.
std::atomic<int64_t> gStartedAtMs{0};

// The steady clock does not follow changes of the system time, so the uptime cannot jump when the
// clock is set.
int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Copies the figures one by one with relaxed loads, so they need not belong to the same instant. A
// listener who is just joining may already count in listeners but not yet in total or peak.
StreamStatus streamStatus(int source, const std::string& name, const LiveEncoder& encoder,
                          bool high) {
    const StreamFigures& figures = encoder.ring().figures();
    StreamStatus s;
    s.source = source;
    s.high = high;
    s.name = name;
    s.kbps = encoder.bitrate();
    s.listeners = figures.listeners.load(std::memory_order_relaxed);
    s.peak = figures.peak.load(std::memory_order_relaxed);
    s.total = figures.total.load(std::memory_order_relaxed);
    s.bytesSent = figures.bytesSent.load(std::memory_order_relaxed);
    s.restarts = figures.restarts.load(std::memory_order_relaxed);
    return s;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Gives `text` as a JSON string with its quotes. Replacing stray bytes comes first; the escapes
// then touch single ASCII characters only, so longer UTF-8 sequences pass through whole.
std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (char c : wellFormedUtf8(text)) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the test for
        // control characters below. The unsigned value keeps them out of it.
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (u < 0x20 || u == 0x7F) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

// Escapes only the three characters the exposition format reserves in a label value. A raw line
// feed would end the sample in the middle of its labels.
std::string labelValue(std::string_view text) {
    std::string out;
    for (char c : wellFormedUtf8(text)) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '"') {
            out += "\\\"";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

const char* encoderName(const StreamStatus& s) {
    return s.high ? "high" : "low";
}

// One metric of the per-stream table: the texts for its HELP and TYPE lines and a function that
// picks its figure from a snapshot. The lambdas capture nothing, so they convert to plain function
// pointers.
struct Metric {
    const char* name;
    const char* type;
    const char* help;
    int64_t (*value)(const StreamStatus&);
};

// The order here is the order in the output. A gauge may fall again, as listeners does when
// someone leaves; the counters are only ever added to. A new row needs no other change in
// stationStatusMetrics.
const Metric kStreamMetrics[] = {
    {"aircaster_stream_listeners", "gauge", "Listeners connected to the stream now.",
     [](const StreamStatus& s) { return s.listeners; }},
    {"aircaster_stream_listeners_peak", "gauge", "Most listeners connected at once.",
     [](const StreamStatus& s) { return s.peak; }},
    {"aircaster_stream_listeners_total", "counter", "Listeners that connected to the stream.",
     [](const StreamStatus& s) { return s.total; }},
    {"aircaster_stream_sent_bytes_total", "counter", "Bytes of the stream sent to listeners.",
     [](const StreamStatus& s) { return static_cast<int64_t>(s.bytesSent); }},
    {"aircaster_stream_encoder_restarts_total", "counter",
     "Times the stream's encoder program was started again after it ended or hung.",
     [](const StreamStatus& s) { return s.restarts; }},
};

}  // namespace

void markEngineStarted() {
    int64_t none = 0;
    // Only the first call finds 0 and stores its time; later calls fail the exchange and change
    // nothing. Since 0 means "not started", a clock reading of 0 is stored as 1.
    gStartedAtMs.compare_exchange_strong(none, std::max<int64_t>(steadyMs(), 1));
}

StationStatus collectStationStatus() {
    StationStatus status;
    const int64_t started = gStartedAtMs.load();
    // Whole seconds, rounded down: 65999 ms gives 65.
    if (started != 0) status.uptimeSeconds = (steadyMs() - started) / 1000;
    // Set before the check for running sources, so a stopped engine still reports its uptime and
    // its recordings.
    status.recordings = static_cast<int64_t>(recordingTitles().size());
    const LiveSources* sources = runningSources();
    if (sources == nullptr) return status;
    for (int i = 0; i < kLiveSourceCount; ++i) {
        const LiveSource* source = (*sources)[i];
        // An empty slot or an idle source adds no streams, so the list may skip source numbers.
        if (source == nullptr || source->state() == CaptureState::Idle) continue;
        // Slots count from 0, while source numbers and names count from 1: slot 0 is source 1.
        const std::string name = liveSourceName(i + 1);
        status.streams.push_back(streamStatus(i + 1, name, source->lowEncoder(), false));
        status.streams.push_back(streamStatus(i + 1, name, source->highEncoder(), true));
    }
    return status;
}

std::string wellFormedUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        // Gives the length of the well-formed sequence at the front, or 0 if there is none. At
        // least one byte is removed in each round, so the loop ends.
        const size_t n = utf8SequenceAt(text, 0);
        if (n == 0) {
            out += kReplacement;
            // Skips a single byte and tries again at the next one. A sequence cut after two bytes
            // therefore gives two replacements, and a good character right after a stray byte is
            // kept.
            text.remove_prefix(1);
        } else {
            out.append(text.substr(0, n));
            text.remove_prefix(n);
        }
    }
    return out;
}

std::string stationStatusJson(const StationStatus& status) {
    std::string out = "{\"uptime_seconds\":" + std::to_string(status.uptimeSeconds) +
                      ",\"recordings\":" + std::to_string(status.recordings) + ",\"streams\":[";
    bool first = true;
    for (const StreamStatus& s : status.streams) {
        // The comma goes before each stream but the first, so no streams give [] and the last one
        // has no comma after it.
        if (!first) out += ',';
        first = false;
        out += "{\"source\":" + std::to_string(s.source) + ",\"name\":" + jsonString(s.name) +
               ",\"encoder\":\"" + encoderName(s) + "\",\"kbps\":" + std::to_string(s.kbps) +
               ",\"listeners\":" + std::to_string(s.listeners) +
               ",\"listener_peak\":" + std::to_string(s.peak) +
               ",\"listeners_total\":" + std::to_string(s.total) +
               ",\"bytes_sent\":" + std::to_string(s.bytesSent) +
               ",\"encoder_restarts\":" + std::to_string(s.restarts) + "}";
    }
    out += "]}\n";
    return out;
}

std::string stationStatusMetrics(const StationStatus& status) {
    std::string out =
        "# HELP aircaster_uptime_seconds Seconds since the engine first started.\n"
        "# TYPE aircaster_uptime_seconds gauge\n"
        "aircaster_uptime_seconds " +
        std::to_string(status.uptimeSeconds) +
        "\n"
        "# HELP aircaster_recordings Recordings in the library.\n"
        "# TYPE aircaster_recordings gauge\n"
        "aircaster_recordings " +
        std::to_string(status.recordings) + "\n";
    // Metrics outside, streams inside: the format wants all samples of a metric together under its
    // HELP and TYPE lines. Two streams give 5 x (2 + 2) = 20 lines here; without streams the HELP
    // and TYPE lines still appear.
    for (const Metric& metric : kStreamMetrics) {
        out += std::string("# HELP ") + metric.name + " " + metric.help + "\n";
        out += std::string("# TYPE ") + metric.name + " " + metric.type + "\n";
        for (const StreamStatus& s : status.streams) {
            // A sample looks like
            // aircaster_stream_listeners{source="1",name="one",encoder="low",kbps="24"} 2. The
            // bitrate is a label, so a changed bitrate starts a new series in Prometheus.
            out += std::string(metric.name) + "{source=\"" + std::to_string(s.source) +
                   "\",name=\"" + labelValue(s.name) + "\",encoder=\"" + encoderName(s) +
                   "\",kbps=\"" + std::to_string(s.kbps) + "\"} " +
                   std::to_string(metric.value(s)) + "\n";
        }
    }
    return out;
}

}  // namespace aircaster
