#include "web/markup_escape.h"

#include <gtest/gtest.h>

namespace aircaster {
namespace {

TEST(EscapeMarkup, ReplacesTheFiveMarkupCharactersOnly) {
    struct Case {
        std::string_view text, escaped;
    };
    const Case cases[] = {
        {"", ""},
        {"Morning News", "Morning News"},
        {"Tom & Jerry", "Tom &amp; Jerry"},
        {"<script>alert('x')</script>", "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
        {"a\"b", "a&quot;b"},
        {"&amp;", "&amp;amp;"},
        {"caf\xC3\xA9 %20 +;", "caf\xC3\xA9 %20 +;"},
    };
    for (const auto& c : cases) EXPECT_EQ(escapeMarkup(c.text), c.escaped) << c.text;
}

TEST(FormatMarkup, EscapesInsertedTextsAndKeepsTheFormatAsWritten) {
    struct Case {
        std::string expected;
        std::string produced;
    };
    auto run = [](std::string_view format, auto... args) {
        std::string out;
        size_t length = formatMarkup(out, format, args...);
        EXPECT_EQ(length, out.size());
        return out;
    };
    const Case cases[] = {
        // The format's own markup, %% and numbers stay as they are.
        {"<b>5%</b> 007 -3", run("<b>%d%%</b> %.3d %d", 5, 7, -3)},
        {"<t>a &amp; &lt;b&gt;</t>", run("<t>%s</t>", "a & <b>")},
        // %U: URL-encoded first ('&' becomes %26), then the characters that encoding keeps.
        {"?src=fA%20%26%20&quot;B&quot;&#39;&lt;&gt;&kbps=64",
         run("?src=f%U&kbps=%s", "A & \"B\"'<>", "64")},
        {"x=&lt;5&gt;", run("x=%.2s", "<5>")},
        // A number for %s or %U is written in decimal; a missing argument writes nothing.
        {"12 34 ", run("%s %U %s", 12, 34)},
        {"end", run("end%")},
        {"%q", run("%%%q")},
    };
    for (const auto& c : cases) EXPECT_EQ(c.produced, c.expected);
}

}  // namespace
}  // namespace aircaster
