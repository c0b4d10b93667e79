/*
 * Appends formatted text to a caller's string in one pass over the format. Each conversion that
 * needs a value takes the next argument in order, and a number or text is converted where the
 * letter asks for the other kind. A format that ends within a conversion ends the output there.
 */
#include "web/text_formatter.h"

#include "core/settings.h"
#include "web/url_coding.h"

namespace aircaster {

namespace {

void writeNumber(std::string& out, int32_t value, int minDigits) {
    // Widened because the negation of INT32_MIN does not fit in 32 bits.
    int64_t v = value;
    if (v < 0) {
        out += '-';
        v = -v;
    }
    std::string digits = std::to_string(v);
    // Counts digits without the sign: -42 with five digits becomes -00042.
    if (minDigits >= 2 && digits.size() < static_cast<size_t>(minDigits)) {
        out.append(static_cast<size_t>(minDigits) - digits.size(), '0');
    }
    out += digits;
}

}  // namespace

size_t formatText(std::string& out, std::string_view format,
                  std::initializer_list<FormatArg> args) {
    size_t start = out.size();
    const FormatArg* arg = args.begin();
    auto takeArg = [&]() -> const FormatArg* { return arg == args.end() ? nullptr : arg++; };
    for (size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c != '%') {
            out += c;
            continue;
        }
        if (++i >= format.size()) break;
        int minDigits = 0;
        if (format[i] == '.') {
            if (++i >= format.size()) break;
            // Just one digit is read: "%.12d" writes "2d" and takes no argument.
            if (format[i] >= '0' && format[i] <= '9') {
                minDigits = format[i] - '0';
                if (++i >= format.size()) break;
            }
        }
        char conversion = format[i];
        if (conversion == 'd') {
            const FormatArg* a = takeArg();
            if (a == nullptr) continue;
            writeNumber(out, a->isText() ? parseDecimal(a->text()) : a->number(), minDigits);
        } else if (conversion == 's' || conversion == 'U') {
            const FormatArg* a = takeArg();
            if (a == nullptr) continue;
            // Declared outside the branch because `text` may view it until the output is written.
            std::string number;
            if (!a->isText()) writeNumber(number, a->number(), 0);
            std::string_view text = a->isText() ? a->text() : std::string_view(number);
            if (conversion == 's') {
                out += text;
            } else {
                urlEncode(text, out);
            }
        } else {
            out += conversion;
        }
    }
    return out.size() - start;
}

}  // namespace aircaster
