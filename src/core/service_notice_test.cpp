/*
 * Tests the notice line as it arrives on standard error, and the escaping of control characters
 * beneath it, with tables of inputs and exact expected texts.
 */
#include "core/service_notice.h"

#include <gtest/gtest.h>

#include "core/control_escape.h"
#include "testing/standard_error.h"
#include "testing/temp_folder.h"

namespace aircaster {
namespace {

TEST(ServiceNotice, PrintsOneVisibleLineOnlyWhenTheServiceTurnedNoticesOn) {
    struct Case {
        bool on;
        const char* text;
        const char* printed;
    } cases[] = {
        {false, "port 85 is taken", ""},
        {true, "port 85 is taken", "aircaster: port 85 is taken\n"},
        {true, "device \"x\r\nforged\" cannot be opened",
         "aircaster: device \"x\\r\\nforged\" cannot be opened\n"},
    };
    for (const Case& c : cases) {
        std::string out = testing::captureStandardError([&] {
            setServiceNotices(c.on);
            serviceNotice("%s", c.text);
            // The switch is shared by the whole process, so leaving it on would let later tests
            // print notices.
            setServiceNotices(false);
        });
        EXPECT_EQ(out, c.printed) << c.text;
    }
}

TEST(ControlEscape, MakesEveryControlCharacterVisibleAndKeepsTheRest) {
    struct Case {
        // A view with a given length, because one case contains a NUL that would end a plain C
        // string.
        std::string_view in;
        const char* out;
    } cases[] = {
        {"Streaming fA (56 kpbs)", "Streaming fA (56 kpbs)"},
        {"fA\r\n09:99:99 Stopping web server", "fA\\r\\n09:99:99 Stopping web server"},
        {std::string_view("a\0b", 3), "a\\x00b"},
        {"\t\x1b[31m\x7f", "\\x09\\x1B[31m\\x7F"},
        {"caf\xc3\xa9 \\n", "caf\xc3\xa9 \\n"},  // UTF-8 and a literal backslash stay
    };
    for (const Case& c : cases) {
        // Carriage return and line feed get their short forms, other controls two capital hex
        // digits. A literal backslash is not doubled, so the escaping cannot be reversed without
        // doubt.
        EXPECT_EQ(escapeControls(c.in), c.out);
        // hasControls must be true exactly when escaping changes the text.
        EXPECT_EQ(hasControls(c.in), escapeControls(c.in) != c.in);
    }
}

}  // namespace
}  // namespace aircaster
