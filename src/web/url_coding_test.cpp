/*
 * Checks URL decoding and encoding from tables, then the parsing of parameter lists, and last that
 * both directions fit together. The decoding test compares the consumed count as well as the text,
 * since it tells a caller where to go on. The last test builds a query with urlEncode and reads it
 * back with parseParams.
 */
#include "web/url_coding.h"

#include <gtest/gtest.h>

#include "web/param_list.h"

namespace aircaster {
namespace {

struct DecodeCase {
    std::string_view text;
    std::string_view stops;
    std::string decoded;
    // Input characters, not output bytes: "f%41b" consumes 5 and yields 3.
    size_t consumed;
};

TEST(UrlDecode, DecodesPlusPercentAndStopsAtStopCharacters) {
    // A half that is not hexadecimal counts as 0, so "%4g" gives 4 * 16 + 0 = 64, which is '@'.
    const DecodeCase cases[] = {
        {"a+b", "", "a b", 3},
        {"f%41b", "", "fAb", 5},
        {"%e2%82%ac", "", "\xe2\x82\xac", 9},
        {"%zZ", "", std::string(1, '\0'), 3},  // a non-hex character gives 0 for its half
        {"%4g", "", "@", 3},
        {"ab%4", "", "ab", 4},  // too short: the rest is dropped
        {"ab%", "", "ab", 3},
        {"name=value", "=&", "name", 4},
        {"x&y", "=&", "x", 1},
        {"%26&", "&", "&", 3},  // a decoded stop character does not stop
        {"", "", "", 0},
    };
    for (const auto& c : cases) {
        std::string out;
        size_t consumed = urlDecode(c.text, c.stops, out);
        EXPECT_EQ(out, c.decoded) << c.text;
        EXPECT_EQ(consumed, c.consumed) << c.text;
    }
}

// 0x7f lies between the two escaped ranges, up to 0x20 and from 0x80, so it is expected to pass
// unchanged.
TEST(UrlEncode, EscapesControlsReservedAndHighBytes) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"a b&c", "a%20b%26c"},
        {"%+&=;@:,$", "%25%2B%26%3D%3B%40%3A%2C%24"},
        {"/?AZaz09-_.~!*'()", "/?AZaz09-_.~!*'()"},
        {"Top #1", "Top%20%231"},
        {"\xc3\xa9", "%C3%A9"},
        {std::string_view("\x01\x7f\x20", 3), "%01\x7f%20"},
    };
    for (const auto& [text, encoded] : cases) {
        std::string out;
        urlEncode(text, out);
        EXPECT_EQ(out, encoded) << text;
    }
}

TEST(ParamList, ParsesFormTextAsWritten) {
    struct Case {
        std::string_view text;
        std::vector<std::pair<std::string, std::string>> expected;
        std::vector<std::string> absent;
    };
    // A name ends at '&' or '=', whichever comes first, so "a&b=c" is expected to give a the value
    // "b=c". Nothing is expected after an empty name: in "a=1&&b=2" b stays absent. A decoded NUL
    // cuts the name or value that holds it.
    const Case cases[] = {
        {"src=fA+b&kbps=24", {{"src", "fA b"}, {"kbps", "24"}}, {}},
        {"a&b=c", {{"a", "b=c"}}, {"b"}},
        {"kbps", {{"kbps", ""}}, {}},
        {"=5", {}, {"", "5"}},
        {"src=2&src=3", {{"src", "3"}}, {}},
        {"a=1&&b=2", {{"a", "1"}}, {"b"}},
        {"x=%00abc&y=1", {{"x", ""}, {"y", "1"}}, {}},
        {"src=fa%00/../../etc/passwd", {{"src", "fa"}}, {}},
        {"n%00ame=v", {{"n", "v"}}, {"name"}},
        {"Src=1", {{"Src", "1"}}, {"src"}},
        {"t=%E2%98%83", {{"t", "\xe2\x98\x83"}}, {}},
    };
    for (const auto& c : cases) {
        ParamList params;
        parseParams(params, c.text);
        // The size check catches parameters stored beyond the expected ones.
        EXPECT_EQ(params.size(), c.expected.size()) << c.text;
        for (const auto& [name, value] : c.expected) {
            EXPECT_TRUE(params.has(name)) << c.text << " " << name;
            EXPECT_EQ(params.getParam(name, "<none>"), value) << c.text << " " << name;
        }
        for (const auto& name : c.absent) {
            EXPECT_EQ(params.getParam(name, "<none>"), "<none>") << c.text << " " << name;
        }
    }
}

TEST(ParamList, LaterSourceWinsOverEarlier) {
    ParamList params;
    parseParams(params, "src=2&kbps=24");  // a POST body
    parseParams(params, "src=3");          // then the query string
    // The second call replaces src and leaves kbps, which it does not mention.
    EXPECT_EQ(params.getParam("src", ""), "3");
    EXPECT_EQ(params.getParam("kbps", ""), "24");
}

TEST(UrlCoding, EveryNameSurvivesEncodeThenParse) {
    std::string everyByte;
    // Starts at 1, as a decoded NUL would cut the value short.
    for (int b = 1; b < 256; ++b) everyByte += static_cast<char>(b);
    const std::string names[] = {everyByte, "Tom & Jerry",
                                 "a=b&c=d", "100% +live+",
                                 "Top #1",  "\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xb5"};
    for (const auto& name : names) {
        std::string query = "src=f";
        urlEncode(name, query);
        query += "&kbps=24";
        // What a browser sends: the address up to its first '#'.
        query = query.substr(0, query.find('#'));
        ParamList params;
        parseParams(params, query);
        EXPECT_EQ(params.getParam("src", ""), "f" + name);
        // kbps comes after the name, so a raw '#' left in the name would cut it off.
        EXPECT_EQ(params.getParam("kbps", ""), "24");
    }
}

}  // namespace
}  // namespace aircaster
