/*
 * Prompts on standard error, which keeps the question out of redirected output, and judges the
 * reply by its first character.
 */
#include "platform/terminal_question.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace aircaster {

std::optional<bool> askOnTerminal(std::string_view title, std::string_view text) {
    if (!isatty(STDIN_FILENO)) return std::nullopt;
    std::fprintf(stderr, "%.*s: %.*s [y/N] ", static_cast<int>(title.size()), title.data(),
                 static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
    std::string line;
    // Reads the line to its end so that the rest cannot answer a later question. An empty line or
    // end of input means no.
    for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
        line += static_cast<char>(c);
    }
    return !line.empty() && (line[0] == 'y' || line[0] == 'Y');
}

}  // namespace aircaster
