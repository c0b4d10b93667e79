#pragma once
// The server's own formatter, in which every answer text is written. Conversions: %d (a
// signed 32-bit number), %s (a text, unchanged), %U (a text, URL-encoded), each optionally
// with ".N" before the letter (at least N digits for %d); any other letter after '%' is
// written itself, so "%%" writes '%'; a '%' at the very end ends the output. Our text is
// UTF-8 already, so the output is written as it comes.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace aircaster {

// One argument of formatText: a number or a text (a null text writes nothing).
class FormatArg {
public:
    FormatArg(int32_t number) : number_(number), isText_(false) {}
    FormatArg(const char* text) : text_(text ? std::string_view(text) : std::string_view()) {}
    FormatArg(std::string_view text) : text_(text) {}
    FormatArg(const std::string& text) : text_(text) {}

    bool isText() const { return isText_; }
    int32_t number() const { return number_; }
    std::string_view text() const { return text_; }

private:
    int32_t number_ = 0;
    std::string_view text_;
    bool isText_ = true;
};

// Capacity a send buffer starts with.
constexpr size_t kSendBufferStart = 4096;

// Appends the formatted text to `out` and returns the count of bytes written. A conversion
// without an argument left writes nothing; %d of a text writes its decimal value, %s of a
// number writes it in decimal.
size_t formatText(std::string& out, std::string_view format, std::initializer_list<FormatArg> args);

}  // namespace aircaster
