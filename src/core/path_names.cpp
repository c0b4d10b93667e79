/*
 * Joins and cuts paths purely as text. joinPath shortens an overlong result without a sign of it,
 * so a caller that needs the whole name must check how the result ends.
 */
#include "core/path_names.h"

#include <cctype>

#include "core/settings.h"

namespace aircaster {

std::string joinPath(std::string_view folder, std::string_view name) {
    std::string out(folder.substr(0, kMaxText));
    if (out.size() >= kMaxText) return out;
    // An empty folder gets no slash, which would turn a relative name into one under the root.
    if (!out.empty() && out.back() != '/' && out.back() != '\\') out += '/';
    out.append(name.substr(0, kMaxText - out.size()));
    return out;
}

std::string_view fileNameOf(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string fileTitle(std::string_view path) {
    std::string_view name = fileNameOf(path);
    // Only the last dot counts: "a.b.mp3" gives "a.b", and ".mp3" gives an empty title.
    const size_t dot = name.rfind('.');
    return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

std::string fileExtension(std::string_view path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // In "a.b/c" the dot belongs to the folder, so there is no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return {};
    std::string ext(path.substr(dot));
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

}  // namespace aircaster
