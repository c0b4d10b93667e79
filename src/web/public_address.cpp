#include "web/public_address.h"

#include "core/setting_names.h"
#include "core/settings.h"

namespace aircaster {

namespace {

// An address that can stand in markup and in a playlist line as it is.
bool usableBase(std::string_view url) {
    if (!url.starts_with("http://") && !url.starts_with("https://")) return false;
    const size_t scheme = url.find("://") + 3;
    if (url.size() == scheme) return false;
    for (char c : url) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F || c == '"' || c == '\'' || c == '<' || c == '>' ||
            c == '?' || c == '#' || c == '\\') {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string publicAddress(std::string_view host) {
    std::string url = readText(setting::kPublicUrl);
    while (!url.empty() && url.back() == '/') url.pop_back();
    if (!url.empty() && usableBase(url)) return url;
    return "http://" + std::string(host);
}

}  // namespace aircaster
