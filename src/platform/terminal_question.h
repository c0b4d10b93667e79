#pragma once
// A yes-or-no question asked on the terminal the program was started from, for a role that
// runs without a window.
#include <optional>
#include <string_view>

namespace aircaster {

// Writes "TITLE: TEXT [y/N] " to standard error and reads one line of standard input; true for
// an answer that begins with 'y' or 'Y'. None when standard input is not a terminal.
std::optional<bool> askOnTerminal(std::string_view title, std::string_view text);

}  // namespace aircaster
