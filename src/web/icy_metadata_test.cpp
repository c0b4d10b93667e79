/*
 * Checks which bytes of a title survive cleaning and cutting, and the exact layout and size of the
 * blocks built from titles, up to the longest.
 */
#include "web/icy_metadata.h"

#include <gtest/gtest.h>

namespace aircaster {
namespace {

TEST(IcyTitle, NothingCanEndTheFieldEarlyAndLongTextIsCut) {
    struct Case {
        std::string text, title;
    } cases[] = {
        {"Morning Show", "Morning Show"},
        {"It's 5 o'clock; news", "Its 5 oclock news"},
        {"';StreamUrl='http://evil/';", "StreamUrl=http://evil/"},
        {"line\r\nbreak\ttab\x7f", "linebreaktab"},
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
        {std::string(10240, 'x'), std::string(kMaxIcyTitleBytes, 'x')},
        // A character is never split at the cut.
        {std::string(kMaxIcyTitleBytes - 1, 'x') + "\xc3\xa9",
         std::string(kMaxIcyTitleBytes - 1, 'x')},
    };
    // The message shows 40 bytes at most, since one input has 10240.
    for (const auto& c : cases) EXPECT_EQ(icyTitle(c.text), c.title) << c.text.substr(0, 40);
}

TEST(IcyMetadataBlock, LengthByteThenTheTitlePaddedToSixteen) {
    // The empty field is 15 bytes, so one NUL fills its single unit.
    EXPECT_EQ(icyMetadataBlock(""), std::string("\x01StreamTitle='';", 16) + std::string(1, '\0'));
    const std::string block = icyMetadataBlock("Night Desk");
    ASSERT_EQ(block.size(), 1u + 32u);
    EXPECT_EQ(block[0], 2);
    EXPECT_EQ(block.substr(1, 25), "StreamTitle='Night Desk';");
    // The 25 bytes of text end at offset 25, leaving 7 of the 32 as padding.
    EXPECT_EQ(block.substr(26), std::string(7, '\0'));
    const std::string longest = icyMetadataBlock(std::string(kMaxIcyTitleBytes, 'x'));
    // 215 bytes of text make 14 units, so 225 bytes in all.
    EXPECT_EQ(static_cast<unsigned char>(longest[0]) * 16u + 1, longest.size());
    EXPECT_EQ(longest.size(), kMaxIcyBlockBytes);
}

}  // namespace
}  // namespace aircaster
