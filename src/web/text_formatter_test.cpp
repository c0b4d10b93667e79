/*
 * Checks formatText against a table of formats, arguments and expected texts, covering padding,
 * missing arguments, null texts and formats that end early.
 */
#include "web/text_formatter.h"

#include <gtest/gtest.h>

#include <climits>

namespace aircaster {
namespace {

TEST(FormatText, WritesEachConversionAsDocumented) {
    struct Case {
        std::string_view format;
        std::vector<FormatArg> args;
        std::string expected;
    };
    // A typed null pointer, so that FormatArg's const char* constructor takes it and makes an
    // empty text.
    const char* nullText = nullptr;
    const Case cases[] = {
        {"%.3d", {5}, "005"},
        {"%d", {-12}, "-12"},
        {"%.5d", {-42}, "-00042"},
        {"%.0d|%.1d", {7, 8}, "7|8"},
        {"%.2d", {123}, "123"},
        {"%d", {INT_MIN}, "-2147483648"},
        {"100%%", {}, "100%"},
        {"%s and %s", {"a", "b"}, "a and b"},
        {"[%s]", {nullText}, "[]"},
        {"%U", {"a b&c"}, "a%20b%26c"},
        {"[%U]", {nullText}, "[]"},
        {"%.x", {}, "x"},
        {"%q%s", {"t"}, "qt"},
        {"end%", {}, "end"},
        {"end%.", {}, "end"},
        {"end%.4", {1}, "end"},
        {"%d %s", {}, " "},  // no argument left: nothing
        {"\xc3\xa9 %s", {"\xe2\x82\xac"}, "\xc3\xa9 \xe2\x82\xac"},
        {"src=%U&kbps=%d", {"fTom & Jerry", 24}, "src=fTom%20%26%20Jerry&kbps=24"},
    };
    for (const auto& c : cases) {
        // Text already in the string shows that the output is appended and that the returned count
        // leaves the prefix out.
        std::string out = "prefix:";
        size_t n;
        // An initializer_list cannot be built from a vector, so each argument count needs its own
        // call; a case with three arguments would lose its last.
        switch (c.args.size()) {
            case 0:
                n = formatText(out, c.format, {});
                break;
            case 1:
                n = formatText(out, c.format, {c.args[0]});
                break;
            default:
                n = formatText(out, c.format, {c.args[0], c.args[1]});
                break;
        }
        EXPECT_EQ(out, "prefix:" + c.expected) << c.format;
        EXPECT_EQ(n, c.expected.size()) << c.format;
    }
}

}  // namespace
}  // namespace aircaster
