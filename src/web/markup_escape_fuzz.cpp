// Feeds outside texts (a request's parameters and headers) into the feed's and the ASX
// playlist's formats and checks that they cannot change the document: the output has exactly
// the format's '<', '>', '"' and '\'' characters, and every '&' starts a character reference.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "web/markup_escape.h"

namespace {

constexpr std::string_view kFormat =
    "<t>%s</t><a href=\"http://%s/x?src=%U&amp;kbps=%s&amp;ref=%U\" n='%d'>%.3s%%</a>";

size_t count(std::string_view text, char c) {
    size_t n = 0;
    for (char x : text) n += x == c;
    return n;
}

bool referencesOnly(std::string_view text) {
    for (size_t i = text.find('&'); i != std::string_view::npos; i = text.find('&', i + 1)) {
        std::string_view rest = text.substr(i + 1);
        if (!rest.starts_with("amp;") && !rest.starts_with("lt;") && !rest.starts_with("gt;") &&
            !rest.starts_with("quot;") && !rest.starts_with("#39;")) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Five texts separated by NUL bytes; missing ones are empty.
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view texts[5];
    for (auto& text : texts) {
        size_t end = input.find('\0');
        text = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    }
    std::string out;
    aircaster::formatMarkup(out, kFormat, texts[0], texts[1], texts[2], texts[3], texts[4],
                            static_cast<int>(size), texts[0]);
    for (char c : {'<', '>', '"', '\''}) {
        if (count(out, c) != count(kFormat, c)) std::abort();
    }
    if (!referencesOnly(out)) std::abort();
    return 0;
}
