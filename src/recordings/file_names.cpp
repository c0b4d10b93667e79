#include "recordings/file_names.h"

namespace aircaster {

std::string_view fileNameOf(std::string_view path) {
    // A backslash is a character of a name here, not a separator.
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string fileTitle(std::string_view path) {
    std::string_view name = fileNameOf(path);
    const size_t dot = name.rfind('.');
    return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

}  // namespace aircaster
