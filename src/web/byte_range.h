#pragma once
// What part of a file a request asks for, from its Range header: one range of bytes, or the
// whole file when the header is absent, not understood, or asks for several ranges. A range
// that starts past the end (or a suffix of no bytes) cannot be satisfied.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace aircaster {

// Byte ranges in one header beyond this are not looked at: the whole file is sent.
constexpr size_t kMaxRangeItems = 64;

struct RangeChoice {
    enum class Kind { Whole, Part, Unsatisfiable };
    Kind kind = Kind::Whole;
    uint64_t first = 0;  // the part's first and last byte, both included
    uint64_t last = 0;
};

// The answer to `header` (the Range header's value, empty when absent) for a file of `size`
// bytes: "bytes=N-", "bytes=N-M" and "bytes=-N" ask for one part; a part that begins at or
// past the end, and "-0", cannot be satisfied. Text that is not a valid byte range set is
// ignored, as is a set of more than one range.
RangeChoice chooseRange(std::string_view header, uint64_t size);

// Dates of HTTP headers: IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT") is written; it, the
// obsolete RFC 850 form and the C library's asctime form are read. Seconds since 1970 (UTC).
std::string formatHttpDate(int64_t seconds);
std::optional<int64_t> parseHttpDate(std::string_view text);
// RFC 2822, as feeds write their dates ("Sun, 06 Nov 1994 08:49:37 +0000").
std::string formatFeedDate(int64_t seconds);

// Whether an If-None-Match value (a list of entity tags, or "*") names `etag`; a weak tag
// ("W/...") compares equal to the strong one with the same text.
bool entityTagListMatches(std::string_view list, std::string_view etag);

}  // namespace aircaster
