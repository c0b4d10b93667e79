#pragma once
// The parameters of one request: names and values, each name at most once.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace aircaster {

class ParamList {
public:
    // Replaces the value of `name` (compared byte for byte) or adds the pair.
    void set(std::string_view name, std::string_view value);
    // The value of `name`, or `fallback` when there is none. The result borrows from the list.
    std::string_view getParam(std::string_view name, std::string_view fallback) const;
    bool has(std::string_view name) const;
    size_t size() const { return nodes_.size(); }
    void clear() { nodes_.clear(); }

private:
    std::vector<std::pair<std::string, std::string>> nodes_;
};

// Form decoding of "name=value&name=value": names and values are URL-decoded and used as
// C strings (cut at a decoded NUL); an empty name is ignored; the delimiter after a name is
// skipped whichever it was, so "a&b=c" gives a the value "b=c".
void parseParams(ParamList& params, std::string_view text);

}  // namespace aircaster
