/*
 * Rewrites control characters as visible escapes in a single pass; hasControls and escapeControls
 * share one test, so they agree on which characters change.
 */
#include "core/control_escape.h"

namespace aircaster {

namespace {

bool isControl(char c) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would count as a control
    // character without the cast.
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

}  // namespace

bool hasControls(std::string_view text) {
    for (char c : text) {
        if (isControl(c)) return true;
    }
    return false;
}

std::string escapeControls(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (!isControl(c)) {
            out += c;
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            const auto u = static_cast<unsigned char>(c);
            out += "\\x";
            // The high half comes first: 0x1B gives 1, then B.
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
    }
    return out;
}

}  // namespace aircaster
