/*
 * Checks utf8SequenceAt on a table of valid and malformed sequences: each alone, after two other
 * bytes and, when valid and longer than one byte, without its last byte.
 */
#include "platform/utf8_text.h"

#include <gtest/gtest.h>

#include <string>

namespace aircaster {
namespace {

TEST(Utf8Text, EachSequenceIsCheckedForItsShortestFormAndRange) {
    struct Case {
        const char* name;
        std::string bytes;
        size_t length;
    };
    // Length 0 means refused. C0 AF would carry the bits of U+002F, which fits in one byte; ED A0
    // 80 would be U+D800, and F4 90 80 80 would be U+110000, one past the highest.
    const Case cases[] = {
        {"ASCII", "A", 1},
        {"two bytes", "\xC3\xA9", 2},
        {"three bytes", "\xE2\x82\xAC", 3},
        {"four bytes", "\xF0\x9F\x8E\xB5", 4},
        {"highest code point", "\xF4\x8F\xBF\xBF", 4},
        {"overlong two", "\xC0\xAF", 0},
        {"overlong two, C1", "\xC1\xBF", 0},
        {"overlong three", "\xE0\x9F\xBF", 0},
        {"overlong four", "\xF0\x8F\xBF\xBF", 0},
        {"surrogate", "\xED\xA0\x80", 0},
        {"past U+10FFFF", "\xF4\x90\x80\x80", 0},
        {"lead F5 with two continuations", "\xF5\x80\x80", 0},
        {"lead F7 with three continuations", "\xF7\x80\x80\x80", 0},
        {"lead F8", "\xF8\x88\x80\x80\x80", 0},
        {"lone continuation", "\x80", 0},
        {"cut short", "\xE2\x82", 0},
        {"continuation missing", "\xE2\x41\x41", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8SequenceAt(c.bytes, 0), c.length);
        // The same sequence later in a text, and cut off by the text's end.
        const std::string later = "ab" + c.bytes;
        EXPECT_EQ(utf8SequenceAt(later, 2), c.length);
        // C3 A9 becomes a lone C3 here, which must give 0; a one-byte sequence has nothing to cut.
        if (c.length > 1) {
            EXPECT_EQ(utf8SequenceAt(later.substr(0, later.size() - 1), 2), 0u);
        }
    }
    // Position 3 is the end of the text, where no sequence can start.
    EXPECT_EQ(utf8SequenceAt("abc", 3), 0u);
}

}  // namespace
}  // namespace aircaster
