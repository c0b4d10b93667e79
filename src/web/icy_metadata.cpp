/*
 * Builds a block in two steps: icyTitle cleans and cuts the text, and icyMetadataBlock wraps that
 * result without checking it.
 */
#include "web/icy_metadata.h"

namespace aircaster {

namespace {

constexpr size_t kIcyBlockUnit = 16;

}  // namespace

std::string icyTitle(std::string_view text) {
    std::string title;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '\'' || c == ';') continue;
        title += c;
    }
    if (title.size() > kMaxIcyTitleBytes) {
        // title[end] is the first byte dropped; if it continues a character, that character's
        // start must go too.
        size_t end = kMaxIcyTitleBytes;
        // Back to the first byte of a character.
        while (end > 0 && (static_cast<unsigned char>(title[end]) & 0xC0) == 0x80) --end;
        title.resize(end);
    }
    return title;
}

std::string icyMetadataBlock(std::string_view title) {
    std::string text = "StreamTitle='" + std::string(title) + "';";
    // Rounds up: 25 bytes of text take 2 units.
    const size_t units = (text.size() + kIcyBlockUnit - 1) / kIcyBlockUnit;
    std::string block(1, static_cast<char>(units));
    block += text;
    block.resize(1 + units * kIcyBlockUnit, '\0');
    return block;
}

}  // namespace aircaster
