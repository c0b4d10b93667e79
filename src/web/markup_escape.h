#pragma once
// Texts that land in HTML or XML: every '&', '<', '>', '"' and '\'' of an inserted text is
// written as a character reference, so a title, host name or referer can neither break the
// document nor add markup to it. The texts around the inserted ones are written unchanged.
#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "web/request_context.h"
#include "web/text_formatter.h"

namespace aircaster {

// Appends `text` with the five markup characters replaced by "&amp;", "&lt;", "&gt;",
// "&quot;" and "&#39;".
void appendEscapedMarkup(std::string& out, std::string_view text);
std::string escapeMarkup(std::string_view text);

// A format of the server's formatter and its arguments, made safe for markup: each text that
// a %s takes is escaped, and each text that a %U takes is URL-encoded and then escaped, its
// conversion becoming a plain %s. Numbers and the format's own characters stay as they are.
class MarkupArguments {
public:
    MarkupArguments(std::string_view format, std::initializer_list<FormatArg> args);

    const std::string& format() const { return format_; }
    // Argument `i` for the rewritten format.
    FormatArg arg(size_t i) const;

private:
    std::string format_;
    std::vector<FormatArg> args_;
    std::vector<std::string> texts_;  // the escaped texts, one per argument (empty for numbers)
    std::vector<bool> escaped_;
};

// formatText and sendFormatted with every inserted text escaped as above.
template <typename... Args>
size_t formatMarkup(std::string& out, std::string_view format, const Args&... args) {
    MarkupArguments prepared(format, {FormatArg(args)...});
    return [&]<size_t... I>(std::index_sequence<I...>) {
        return formatText(out, prepared.format(), {prepared.arg(I)...});
    }
    (std::index_sequence_for<Args...>{});
}

template <typename... Args>
size_t sendMarkupFormatted(RequestContext& context, std::string_view format, const Args&... args) {
    MarkupArguments prepared(format, {FormatArg(args)...});
    return [&]<size_t... I>(std::index_sequence<I...>) {
        return sendFormatted(context, prepared.format(), {prepared.arg(I)...});
    }
    (std::index_sequence_for<Args...>{});
}

}  // namespace aircaster
