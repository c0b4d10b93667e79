#pragma once
// Control characters of outside input made visible, so that a text taken from a request can
// never start a line of its own in a log or on a terminal.
#include <string>
#include <string_view>

namespace aircaster {

// Carriage return and line feed become \r and \n, every other ASCII control character
// (0x00-0x1F, 0x7F) \xNN with two upper-case hex digits; everything else is kept, so a text
// without control characters comes back unchanged.
std::string escapeControls(std::string_view text);
// True when `text` holds a character that escapeControls changes.
bool hasControls(std::string_view text);

}  // namespace aircaster
