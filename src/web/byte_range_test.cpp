/*
 * Runs chooseRange, the date functions and entityTagListMatches, mostly over tables that pair an
 * input text with the answer it must give. The tests set up nothing besides the arguments, so no
 * row relies on another or on its place in the table. The loops add the input text to the message
 * of a failed check, because the rows have no names of their own.
 */
#include "web/byte_range.h"

#include <gtest/gtest.h>

namespace aircaster {
namespace {

using Kind = RangeChoice::Kind;

// The size stands beside the header because open and suffix ranges are worked out from it: of 1000
// bytes, "bytes=-100" starts at 1000 - 100 = 900 and ends at 999, while "bytes=-5000" is longer
// than the file and so starts at 0.
TEST(ChooseRange, OneRangeIsAPartAnythingElseTheWholeFile) {
    struct Case {
        std::string header;
        uint64_t size;
        Kind kind;
        uint64_t first, last;
    } cases[] = {
        {"", 1000, Kind::Whole, 0, 0},
        {"bytes=0-1", 1000, Kind::Part, 0, 1},
        {"bytes=0-0", 1000, Kind::Part, 0, 0},
        {"bytes=500-", 1000, Kind::Part, 500, 999},
        {"bytes=999-", 1000, Kind::Part, 999, 999},
        {"bytes=100-199", 1000, Kind::Part, 100, 199},
        {"bytes=100-5000", 1000, Kind::Part, 100, 999},  // the last byte is cut to the end
        {"bytes=-100", 1000, Kind::Part, 900, 999},
        {"bytes=-1000", 1000, Kind::Part, 0, 999},
        {"bytes=-5000", 1000, Kind::Part, 0, 999},
        {"Bytes= 10 - 20 ", 1000, Kind::Part, 10, 20},
        {"bytes=0-1,", 1000, Kind::Part, 0, 1},  // an empty list member counts for nothing
        {"bytes=0-99999999999999999999", 1000, Kind::Part, 0, 999},
        // Past the end, or a suffix of nothing: cannot be satisfied.
        {"bytes=1000-", 1000, Kind::Unsatisfiable, 0, 0},
        {"bytes=1000-2000", 1000, Kind::Unsatisfiable, 0, 0},
        {"bytes=99999999999999999999-", 1000, Kind::Unsatisfiable, 0, 0},
        {"bytes=-0", 1000, Kind::Unsatisfiable, 0, 0},
        {"bytes=0-", 0, Kind::Unsatisfiable, 0, 0},
        {"bytes=-5", 0, Kind::Unsatisfiable, 0, 0},
        // Not a byte range set, or several ranges: the whole file.
        {"bytes=", 1000, Kind::Whole, 0, 0},
        {"bytes=5-2", 1000, Kind::Whole, 0, 0},
        {"bytes=0-1,junk", 1000, Kind::Whole, 0, 0},
        {"bytes=0-1,5-6", 1000, Kind::Whole, 0, 0},
        {"bytes=-", 1000, Kind::Whole, 0, 0},
        {"bytes=a-b", 1000, Kind::Whole, 0, 0},
        {"bytes=1-2-3", 1000, Kind::Whole, 0, 0},
        {"bytes=+1-2", 1000, Kind::Whole, 0, 0},
        {"items=0-1", 1000, Kind::Whole, 0, 0},
        {"bytes 0-1", 1000, Kind::Whole, 0, 0},
    };
    for (const auto& c : cases) {
        RangeChoice choice = chooseRange(c.header, c.size);
        EXPECT_EQ(choice.kind, c.kind) << c.header;
        // The bounds mean something for a Part alone; the zeros in the other rows are fillers and
        // are not compared.
        if (c.kind == Kind::Part) {
            EXPECT_EQ(choice.first, c.first) << c.header;
            EXPECT_EQ(choice.last, c.last) << c.header;
        }
    }
    // Builds 1000 ranges, "0-1,2-3" and so on up to "1998-1999", far beyond kMaxRangeItems. Each
    // is valid and lies inside the file of 1 << 20 bytes, so only their number can lead to Whole.
    std::string many = "bytes=0-1";
    for (int i = 1; i < 1000; ++i)
        many += "," + std::to_string(i * 2) + "-" + std::to_string(i * 2 + 1);
    EXPECT_EQ(chooseRange(many, 1 << 20).kind, Kind::Whole);
}

// The three forms must give the same second, also with the two-digit year 94 and with a day padded
// by a space. The feed form ending in "+0000" is written by formatFeedDate but refused by
// parseHttpDate.
TEST(HttpDate, WritesImfFixdateAndReadsTheThreeForms) {
    EXPECT_EQ(formatHttpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(formatFeedDate(784111777), "Sun, 06 Nov 1994 08:49:37 +0000");
    EXPECT_EQ(formatHttpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
    struct Case {
        std::string text;
        std::optional<int64_t> seconds;
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
        {"  Sun, 06 Nov 1994 08:49:37 GMT ", 784111777},
        {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
        {"Sun Nov  6 08:49:37 1994", 784111777},
        {"Sat, 19 Dec 2026 18:06:45 GMT", 1797703605},
        {"", std::nullopt},
        {"junk", std::nullopt},
        {"\"abc\"", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 +0000", std::nullopt},
        {"Sun, 06 Xyz 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 25:49:37 GMT", std::nullopt},
        {"Sun, 00 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:49 GMT", std::nullopt},
    };
    // Comparing the optionals themselves keeps a refused text (nullopt) apart from a valid date of
    // 0 seconds.
    for (const auto& c : cases) EXPECT_EQ(parseHttpDate(c.text), c.seconds) << c.text;
}

TEST(EntityTags, AListMatchesByTheOpaqueText) {
    struct Case {
        std::string list;
        bool matches;
    } cases[] = {
        {"\"abc\"", true},   {"*", true},         {"\"x\", \"abc\"", true},
        {"W/\"abc\"", true}, {"\"abcd\"", false}, {"abc", false},
        {"", false},         {"\"x\",,", false},
    };
    // The quotes belong to the tag, which is why a bare abc in the list does not match.
    for (const auto& c : cases)
        EXPECT_EQ(entityTagListMatches(c.list, "\"abc\""), c.matches) << c.list;
}

}  // namespace
}  // namespace aircaster
