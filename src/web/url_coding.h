#pragma once
// Percent-encoding of request paths and parameters, in both directions.
#include <cstddef>
#include <string>
#include <string_view>

namespace aircaster {

// Decodes `text` up to its end or the first of `stops`, appending to `out`: '+' becomes a
// space, '%' and two characters one byte (a character that is not a hexadecimal digit gives
// 0 for its half), a '%' with fewer than two characters after it ends the decoding. Returns
// the count of input characters consumed.
size_t urlDecode(std::string_view text, std::string_view stops, std::string& out);
// Writes each byte <= 0x20, >= 0x80 or one of "%+&=;@:,$" as '%' and two upper-case
// hexadecimal digits, every other byte unchanged.
void urlEncode(std::string_view text, std::string& out);
// Cuts a decoded text at its first NUL: it is used as a C string.
void cutAtNul(std::string& text);

}  // namespace aircaster
