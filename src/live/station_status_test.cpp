/*
 * Checks the two writers and the UTF-8 repair on snapshots built by hand, so no engine has to run.
 * The JSON tests compare whole documents or telling fragments, the metrics test looks for expected
 * lines and then walks the whole text line by line. Hard names, with quotes, control characters
 * and broken UTF-8, are the main subject, because a name is the one free text in the output.
 */
#include "live/station_status.h"

#include <gtest/gtest.h>

#include <string>

namespace aircaster {
namespace {

// Builds a stream with fixed figures. Listeners, peak, total, bytes and restarts all differ, so
// two figures swapped in the output would show.
StreamStatus stream(int source, std::string name, bool high = false) {
    StreamStatus s;
    s.source = source;
    s.name = std::move(name);
    s.high = high;
    s.kbps = high ? 56 : 24;
    s.listeners = 2;
    s.peak = 3;
    s.total = 7;
    // Cut to 32 bits this would print as 705032704.
    s.bytesSent = 5000000000ULL;  // past 32 bits
    s.restarts = 1;
    return s;
}

// The JSON of one stream named `name`, with the name's JSON text `quoted`.
std::string oneStreamJson(const std::string& quoted) {
    // The uptime of 65 and the 4 recordings must match what the test below puts into its snapshot,
    // and the other numbers are those of stream().
    return "{\"uptime_seconds\":65,\"recordings\":4,\"streams\":[{\"source\":1,\"name\":" + quoted +
           ",\"encoder\":\"low\",\"kbps\":24,\"listeners\":2,\"listener_peak\":3,"
           "\"listeners_total\":7,\"bytes_sent\":5000000000,\"encoder_restarts\":1}]}\n";
}

TEST(StationStatus, JsonEscapesEveryNameIntoAValidString) {
    struct Case {
        std::string name;
        std::string quoted;
    };
    // The name with the NUL needs its explicit length of 17, as a plain literal would end at the
    // NUL. It is split into pieces because a hex escape takes every hex digit that follows: "\x1b"
    // joined to "del" would swallow the d and the e.
    const Case cases[] = {
        {"Aircaster Live 1", "\"Aircaster Live 1\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\radio\\", "\"C:\\\\radio\\\\\""},
        {"a\nb\rc\td", "\"a\\nb\\rc\\td\""},
        {std::string("nul\0bell\x07"
                     "esc\x1b"
                     "del\x7f",
                     17),
         "\"nul\\u0000bell\\u0007esc\\u001bdel\\u007f\""},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5",
         "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5\""},
        // Bytes that are no UTF-8: a lone continuation, a Latin-1 byte, a cut sequence.
        {"\x80x\xe9y\xe2\x82", "\"\xef\xbf\xbdx\xef\xbf\xbdy\xef\xbf\xbd\xef\xbf\xbd\""},
        {"</script>", "\"</script>\""},
        {"", "\"\""},
    };
    for (const Case& c : cases) {
        StationStatus status;
        status.uptimeSeconds = 65;
        status.recordings = 4;
        status.streams.push_back(stream(1, c.name));
        EXPECT_EQ(stationStatusJson(status), oneStreamJson(c.quoted)) << c.quoted;
    }
}

TEST(StationStatus, StreamsAreAListWhateverTheirNumber) {
    StationStatus status;
    EXPECT_EQ(stationStatusJson(status),
              "{\"uptime_seconds\":0,\"recordings\":0,\"streams\":[]}\n");
    // Two encoders of one source and one of the next, enough to show the comma between streams and
    // the change of encoder and source.
    status.streams = {stream(1, "one"), stream(1, "one", true), stream(2, "two")};
    const std::string json = stationStatusJson(status);
    EXPECT_NE(json.find("\"streams\":[{\"source\":1,\"name\":\"one\",\"encoder\":\"low\""),
              std::string::npos);
    EXPECT_NE(json.find("},{\"source\":1,\"name\":\"one\",\"encoder\":\"high\",\"kbps\":56"),
              std::string::npos);
    EXPECT_NE(json.find("},{\"source\":2,\"name\":\"two\""), std::string::npos);
    // The last stream's restart count followed directly by the closing brackets shows that no
    // comma trails the list.
    EXPECT_EQ(json.substr(json.size() - 5), "1}]}\n");
}

TEST(StationStatus, WellFormedUtf8ReplacesEachStrayByte) {
    struct Case {
        std::string in, out;
    };
    const std::string r = "\xef\xbf\xbd";
    // Each refused byte gives its own replacement, so the number of `r` equals the number of bad
    // bytes. \xf4\x90\x80\x80 would decode to 0x110000, one past the last code point. A U+FFFD
    // already in the input is well formed and stays, so repairing a text twice changes nothing
    // more.
    const Case cases[] = {
        {"plain", "plain"},
        {"\xc0\xaf", r + r},                       // overlong '/'
        {"\xe0\x80\xaf", r + r + r},               // overlong, three bytes
        {"\xed\xa0\x80", r + r + r},               // a surrogate
        {"\xf4\x90\x80\x80", r + r + r + r},       // above U+10FFFF
        {"\xf0\x9f\x8e\xb5", "\xf0\x9f\x8e\xb5"},  // U+1F3B5
        {"\xef\xbf\xbd", "\xef\xbf\xbd"},
        {"ab\xff", "ab" + r},
    };
    for (const Case& c : cases) EXPECT_EQ(wellFormedUtf8(c.in), c.out) << c.in;
}

TEST(StationStatus, MetricsHaveHelpTypeAndEscapedLabels) {
    StationStatus status;
    status.uptimeSeconds = 9;
    status.recordings = 2;
    // The name holds a backslash followed by the letter n and also a real line feed. Escaped, they
    // become \\n and \n, so a reader can still tell them apart.
    status.streams = {stream(1, "q\"b\\n\nx\xff"), stream(1, "q\"b\\n\nx\xff", true)};
    const std::string text = stationStatusMetrics(status);
    // Ends at "encoder=" so that the same text serves the low and the high stream. Its opening
    // brace must follow the metric name directly, which keeps aircaster_stream_listeners from
    // matching the _peak or _total samples.
    const std::string labels = "{source=\"1\",name=\"q\\\"b\\\\n\\nx\xef\xbf\xbd\",encoder=";
    const char* expectedLines[] = {
        "# HELP aircaster_uptime_seconds Seconds since the engine first started.\n",
        "# TYPE aircaster_uptime_seconds gauge\naircaster_uptime_seconds 9\n",
        "# TYPE aircaster_recordings gauge\naircaster_recordings 2\n",
        "# TYPE aircaster_stream_listeners gauge\n",
        "# TYPE aircaster_stream_listeners_total counter\n",
        "# TYPE aircaster_stream_sent_bytes_total counter\n",
        "# TYPE aircaster_stream_encoder_restarts_total counter\n",
    };
    for (const char* line : expectedLines) EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_NE(text.find("aircaster_stream_listeners" + labels + "\"low\",kbps=\"24\"} 2\n"),
              std::string::npos);
    EXPECT_NE(text.find("aircaster_stream_listeners_peak" + labels + "\"high\",kbps=\"56\"} 3\n"),
              std::string::npos);
    EXPECT_NE(text.find("aircaster_stream_sent_bytes_total" + labels +
                        "\"low\",kbps=\"24\"} 5000000000\n"),
              std::string::npos);
    // Every line is a comment or one sample: a name, labels, a space and a number. A line
    // feed in a name must not have started a line of its own.
    size_t at = 0;
    int samples = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // Also requires the text to end with a line feed, since the last line would otherwise have
        // no end.
        ASSERT_NE(end, std::string::npos);
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.rfind("# ", 0) == 0) continue;
        ++samples;
        // The rest of a name broken by a raw line feed would begin with "x" here and fail.
        ASSERT_EQ(line.rfind("aircaster_", 0), 0u) << line;
        // Searched from the end, because a name among the labels may hold spaces itself.
        size_t space = line.rfind(' ');
        ASSERT_NE(space, std::string::npos) << line;
        EXPECT_EQ(line.find_first_not_of("0123456789", space + 1), std::string::npos) << line;
    }
    // Two samples for the station, the uptime and the recordings, and five metrics for each of two
    // streams: 12.
    EXPECT_EQ(samples, 2 + 5 * 2);
}

}  // namespace
}  // namespace aircaster
