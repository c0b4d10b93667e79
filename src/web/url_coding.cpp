#include "web/url_coding.h"

namespace aircaster {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

}  // namespace

size_t urlDecode(std::string_view text, std::string_view stops, std::string& out) {
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (stops.find(c) != std::string_view::npos) break;
        if (c == '+') {
            out += ' ';
            ++i;
        } else if (c == '%') {
            if (text.size() - i < 3) return text.size();  // the rest is dropped
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 3;
        } else {
            out += c;
            ++i;
        }
    }
    return i;
}

void urlEncode(std::string_view text, std::string& out) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // '#' too: a browser ends the address at a raw '#', so a recording named with one would
    // otherwise lose the rest of its name on the way back.
    static constexpr std::string_view kReserved = "%+&=;@:,$#";
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x80 || kReserved.find(c) != std::string_view::npos) {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        } else {
            out += c;
        }
    }
}

void cutAtNul(std::string& text) {
    size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
}

}  // namespace aircaster
