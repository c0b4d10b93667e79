/*
 * Escapes texts for HTML and XML, alone or as arguments of a format. MarkupArguments does its work
 * in the constructor: one pass over the format escapes the text arguments and writes a matching
 * format. Afterwards format() and arg() only hand out the results, which have to be used together.
 */
#include "web/markup_escape.h"

#include "web/url_coding.h"

namespace aircaster {

void appendEscapedMarkup(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
                break;
        }
    }
}

std::string escapeMarkup(std::string_view text) {
    std::string out;
    // A lower bound only: each escaped character makes the output longer.
    out.reserve(text.size());
    appendEscapedMarkup(out, text);
    return out;
}

MarkupArguments::MarkupArguments(std::string_view format, std::initializer_list<FormatArg> args)
    : args_(args), texts_(args.size()), escaped_(args.size(), false) {
    // The conversions are read the way formatText reads them: '%', an optional '.' with an
    // optional digit, then the conversion letter; only d, s and U take an argument.
    format_.reserve(format.size());
    // Index of the argument the next d, s or U takes; it must advance exactly as formatText's own
    // count does.
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        format_ += c;
        if (c != '%') continue;
        if (++i >= format.size()) break;
        if (format[i] == '.') {
            format_ += '.';
            if (++i >= format.size()) break;
            if (format[i] >= '0' && format[i] <= '9') {
                format_ += format[i];
                if (++i >= format.size()) break;
            }
        }
        char conversion = format[i];
        if (conversion != 'd' && conversion != 's' && conversion != 'U') {
            // In "%%" the second '%' is consumed here, so it cannot start a conversion of its own.
            format_ += conversion;
            continue;
        }
        // Numbers and missing arguments keep their conversion, but still count, or later texts
        // would be matched with the wrong argument.
        if (next >= args_.size() || conversion == 'd' || !args_[next].isText()) {
            format_ += conversion;
            ++next;
            continue;
        }
        std::string_view text = args_[next].text();
        if (conversion == 'U') {
            std::string encoded;
            // Encoding comes first because it leaves quotes and angle brackets for the escaping to
            // replace.
            urlEncode(text, encoded);
            appendEscapedMarkup(texts_[next], encoded);
        } else {
            appendEscapedMarkup(texts_[next], text);
        }
        escaped_[next] = true;
        // The text is already encoded; keeping U would encode it a second time.
        format_ += 's';
        ++next;
    }
}

FormatArg MarkupArguments::arg(size_t i) const {
    if (i >= args_.size()) return FormatArg(static_cast<const char*>(nullptr));
    // The view points into texts_, so this object must outlive its use.
    if (escaped_[i]) return FormatArg(std::string_view(texts_[i]));
    return args_[i];
}

}  // namespace aircaster
