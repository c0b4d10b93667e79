/*
 * Keeps request parameters in a plain list searched from the front, and fills it from form text.
 * parseParams stores through set, so a repeated name keeps its first place but takes its last
 * value: "a=1&a=2" leaves a with 2.
 */
#include "web/param_list.h"

#include "web/url_coding.h"

namespace aircaster {

void ParamList::set(std::string_view name, std::string_view value) {
    for (auto& node : nodes_) {
        if (node.first == name) {
            node.second.assign(value);
            return;
        }
    }
    nodes_.emplace_back(std::string(name), std::string(value));
}

std::string_view ParamList::getParam(std::string_view name, std::string_view fallback) const {
    for (const auto& node : nodes_) {
        if (node.first == name) return node.second;
    }
    return fallback;
}

bool ParamList::has(std::string_view name) const {
    for (const auto& node : nodes_) {
        if (node.first == name) return true;
    }
    return false;
}

void parseParams(ParamList& params, std::string_view text) {
    size_t at = 0;
    // Each round moves past at least one character. In "a=1&b" the second round starts at 4 and
    // stores b with an empty value.
    while (at < text.size()) {
        std::string name;
        at += urlDecode(text.substr(at), "=&", name);
        if (at < text.size()) ++at;  // the delimiter, whichever it was
        std::string value;
        at += urlDecode(text.substr(at), "&", value);
        if (at < text.size()) ++at;
        // Request text is UTF-8, as is ours: no conversion is needed.
        cutAtNul(name);
        cutAtNul(value);
        if (!name.empty()) params.set(name, value);
    }
}

}  // namespace aircaster
