/*
 * Reads the Range, date and entity-tag values of HTTP headers and writes dates for headers and
 * feeds. chooseRange splits a Range value into members, parses each, and fits a single one to the
 * file's size. The date reader consumes its text from the front through small take helpers, each
 * removing what it matched, so their order is the date's grammar. No state is kept between calls,
 * and malformed input comes back as the whole file, no date or no match.
 */
#include "web/byte_range.h"

#include <array>
#include <cstdio>
#include <ctime>

#include "platform/ascii_text.h"

namespace aircaster {

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// Decimal digits only, at least one; a value past 64 bits stays at the largest one, which is
// past the end of any file.
std::optional<uint64_t> parseCount(std::string_view text) {
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests for overflow before multiplying. After 1844674407370955161, a digit 5 still fits
        // exactly, while a 6 sticks at the largest value. The loop goes on, so a later letter
        // still makes the text invalid.
        if (value > (UINT64_MAX - digit) / 10) {
            value = UINT64_MAX;
        } else {
            value = value * 10 + digit;
        }
    }
    return value;
}

struct RangeItem {
    bool suffix = false;
    uint64_t first = 0;
    std::optional<uint64_t> last;  // none: to the end
};

// "5-9" gives both ends, "5-" leaves the end open, and "-5" means the last five bytes. A lone "-"
// fails because the count after it is empty.
std::optional<RangeItem> parseRangeItem(std::string_view text) {
    size_t dash = text.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    std::string_view before = trim(text.substr(0, dash));
    std::string_view after = trim(text.substr(dash + 1));
    RangeItem item;
    if (before.empty()) {
        auto count = parseCount(after);
        if (!count) return std::nullopt;
        item.suffix = true;
        // For a suffix this holds a length, not a position.
        item.first = *count;
        return item;
    }
    auto first = parseCount(before);
    if (!first) return std::nullopt;
    item.first = *first;
    if (!after.empty()) {
        auto last = parseCount(after);
        if (!last || *last < *first) return std::nullopt;  // "5-2" is no range at all
        item.last = *last;
    }
    return item;
}

// Indexed by tm_wday and tm_mon, which count from Sunday and January as 0. Fixed names keep the
// dates English in any locale.
constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string formatDate(int64_t seconds, const char* zone) {
    time_t t = static_cast<time_t>(seconds);
    struct tm parts {};
    // A time whose year does not fit gives an empty string.
    if (gmtime_r(&t, &parts) == nullptr) return {};
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %s", kDays[parts.tm_wday],
                  parts.tm_mday, kMonths[parts.tm_mon], parts.tm_year + 1900, parts.tm_hour,
                  parts.tm_min, parts.tm_sec, zone);
    return text;
}

int monthIndex(std::string_view name) {
    for (size_t i = 0; i < kMonths.size(); ++i) {
        if (name == kMonths[i]) return static_cast<int>(i);
    }
    return -1;
}

// Whole digits of a fixed count at the front of `text`, consumed; -1 when they are not there.
int takeNumber(std::string_view& text, size_t minDigits, size_t maxDigits) {
    size_t n = 0;
    int value = 0;
    // Stops at maxDigits even if more digits follow; the caller's next separator then fails to
    // match. On failure the text is left unconsumed.
    while (n < text.size() && n < maxDigits && text[n] >= '0' && text[n] <= '9') {
        value = value * 10 + (text[n] - '0');
        ++n;
    }
    if (n < minDigits) return -1;
    text.remove_prefix(n);
    return value;
}

bool take(std::string_view& text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return false;
    text.remove_prefix(prefix.size());
    return true;
}

bool takeClock(std::string_view& text, struct tm& parts) {
    parts.tm_hour = takeNumber(text, 2, 2);
    if (parts.tm_hour < 0 || !take(text, ":")) return false;
    parts.tm_min = takeNumber(text, 2, 2);
    if (parts.tm_min < 0 || !take(text, ":")) return false;
    parts.tm_sec = takeNumber(text, 2, 2);
    // Second 60 is let through for leap seconds.
    return parts.tm_sec >= 0 && parts.tm_hour < 24 && parts.tm_min < 60 && parts.tm_sec < 61;
}

bool takeMonth(std::string_view& text, struct tm& parts) {
    if (text.size() < 3) return false;
    parts.tm_mon = monthIndex(text.substr(0, 3));
    text.remove_prefix(3);
    return parts.tm_mon >= 0;
}

}  // namespace

// For 1000 bytes, "bytes=0-499" gives 0 to 499, "bytes=-200" gives 800 to 999, "bytes=900-2000" is
// cut to 900 to 999, and "bytes=1000-" is unsatisfiable.
RangeChoice chooseRange(std::string_view header, uint64_t size) {
    RangeChoice whole;
    header = trim(header);
    if (!startsWithIgnoringCase(header, "bytes=")) return whole;
    std::string_view set = header.substr(6);
    std::optional<RangeItem> only;
    size_t items = 0;
    while (true) {
        size_t comma = set.find(',');
        std::string_view item = trim(set.substr(0, comma));
        // Empty members are skipped and not counted, so "bytes=,0-4," is still a single range.
        if (!item.empty()) {
            // Bounds the parsing work a long list can cause.
            if (++items > kMaxRangeItems) return whole;
            auto parsed = parseRangeItem(item);
            if (!parsed) return whole;  // a set with an invalid member is not understood
            only = parsed;
        }
        if (comma == std::string_view::npos) break;
        set.remove_prefix(comma + 1);
    }
    if (items != 1) return whole;  // none, or several: the whole file

    RangeChoice part;
    part.kind = RangeChoice::Kind::Part;
    if (only->suffix) {
        // An empty file has no last byte, and size - 1 would wrap around.
        if (only->first == 0 || size == 0) return {RangeChoice::Kind::Unsatisfiable, 0, 0};
        // A suffix longer than the file starts at 0 instead of wrapping below it.
        part.first = only->first >= size ? 0 : size - only->first;
        part.last = size - 1;
        return part;
    }
    // This also catches size 0, so size - 1 below cannot wrap.
    if (only->first >= size) return {RangeChoice::Kind::Unsatisfiable, 0, 0};
    part.first = only->first;
    part.last = only->last && *only->last < size ? *only->last : size - 1;
    return part;
}

std::string formatHttpDate(int64_t seconds) {
    return formatDate(seconds, "GMT");
}

std::string formatFeedDate(int64_t seconds) {
    return formatDate(seconds, "+0000");
}

std::optional<int64_t> parseHttpDate(std::string_view text) {
    text = trim(text);
    struct tm parts {};
    size_t comma = text.find(',');
    // A comma marks the two forms that end in GMT; asctime has none. The weekday before it is
    // skipped without being checked.
    if (comma != std::string_view::npos) {
        text.remove_prefix(comma + 1);
        if (!take(text, " ")) return std::nullopt;
        parts.tm_mday = takeNumber(text, 2, 2);
        if (parts.tm_mday < 0) return std::nullopt;
        // The separator after the day tells the two forms apart.
        if (take(text, " ")) {
            // IMF-fixdate: "06 Nov 1994 08:49:37 GMT"
            if (!takeMonth(text, parts) || !take(text, " ")) return std::nullopt;
            int year = takeNumber(text, 4, 4);
            if (year < 0) return std::nullopt;
            parts.tm_year = year - 1900;
        } else if (take(text, "-")) {
            // RFC 850: "06-Nov-94 08:49:37 GMT"; two-digit years are taken as 1970 to 2069.
            if (!takeMonth(text, parts) || !take(text, "-")) return std::nullopt;
            int year = takeNumber(text, 2, 2);
            if (year < 0) return std::nullopt;
            // tm_year counts from 1900: 94 stays 94 for 1994, and 24 becomes 124 for 2024.
            parts.tm_year = year < 70 ? year + 100 : year;
        } else {
            return std::nullopt;
        }
        // The remainder must be exactly the zone, so trailing text is refused.
        if (!take(text, " ") || !takeClock(text, parts) || text != " GMT") return std::nullopt;
    } else {
        // asctime: "Sun Nov  6 08:49:37 1994"
        if (text.size() < 4) return std::nullopt;
        // Drops the weekday and its space, unchecked.
        text.remove_prefix(4);
        if (!takeMonth(text, parts) || !take(text, " ")) return std::nullopt;
        // A one-digit day is padded with a second space, a two-digit day is not, so this one is
        // optional.
        take(text, " ");
        parts.tm_mday = takeNumber(text, 1, 2);
        if (parts.tm_mday < 0 || !take(text, " ") || !takeClock(text, parts) || !take(text, " "))
            return std::nullopt;
        int year = takeNumber(text, 4, 4);
        if (year < 0 || !text.empty()) return std::nullopt;
        parts.tm_year = year - 1900;
    }
    if (parts.tm_mday < 1 || parts.tm_mday > 31) return std::nullopt;
    // Reads the fields as UTC, whatever the local time zone.
    time_t seconds = timegm(&parts);
    // -1 is timegm's error value, so the last second of 1969 is refused along with real failures.
    if (seconds == static_cast<time_t>(-1)) return std::nullopt;
    return static_cast<int64_t>(seconds);
}

bool entityTagListMatches(std::string_view list, std::string_view etag) {
    list = trim(list);
    if (list == "*") return true;
    // Dropping the weak mark from both sides makes W/"a" and "a" equal. The quotes stay part of
    // the comparison.
    auto opaque = [](std::string_view tag) {
        tag = trim(tag);
        if (tag.starts_with("W/")) tag.remove_prefix(2);
        return tag;
    };
    std::string_view wanted = opaque(etag);
    while (!list.empty()) {
        size_t comma = list.find(',');
        if (opaque(list.substr(0, comma)) == wanted) return true;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

}  // namespace aircaster
