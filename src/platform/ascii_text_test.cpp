#include "platform/ascii_text.h"

#include <gtest/gtest.h>

namespace aircaster {
namespace {

TEST(AsciiText, FoldsOnlyTheAsciiLetters) {
    struct Case {
        std::string_view a;
        std::string_view b;
        bool equal;
    } cases[] = {
        {"Content-Length", "content-length", true},
        {"ICY-METADATA", "Icy-MetaData", true},
        {"", "", true},
        {"Range", "Ranges", false},
        {"Range", "Rang", false},
        // '@' and '`', '[' and '{' sit one step below 'A' and 'a' and beyond 'Z' and 'z':
        // folding them would make different bytes equal.
        {"@", "`", false},
        {"[", "{", false},
        // UTF-8 bytes compare as they are: no locale folds "Ä" into "ä".
        {"\xC3\x84", "\xC3\xA4", false},
        {"\xC3\x84", "\xC3\x84", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(equalsIgnoringCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(equalsIgnoringCase(c.b, c.a), c.equal) << c.b << " / " << c.a;
    }
    EXPECT_EQ(asciiLowered("HTTP://Host.EXAMPLE/\xC3\x84Z"), "http://host.example/\xC3\x84z");
}

TEST(AsciiText, PrefixNeedsTheWholePrefix) {
    EXPECT_TRUE(startsWithIgnoringCase("BYTES=0-1", "bytes="));
    EXPECT_TRUE(startsWithIgnoringCase("bytes=", "bytes="));
    EXPECT_FALSE(startsWithIgnoringCase("bytes", "bytes="));
    EXPECT_FALSE(startsWithIgnoringCase("items=0-1", "bytes="));
    EXPECT_TRUE(startsWithIgnoringCase("anything", ""));
}

}  // namespace
}  // namespace aircaster
