#pragma once
// A static text that acts as a link: underlined, a hand cursor, and a click (left or right)
// opens its link, or its own text when it has none. Its owner chooses the colour.
#include <QString>
#include <optional>

namespace aircaster {

class Dialog;

// The longest link kept; a longer one is cut.
constexpr int kMaxLinkLength = 259;

// Turns control `id` of the dialog (a label) into a link to `link`, or to its own text.
// Calling it again changes the link and keeps the rest.
void makeHyperlink(Dialog& dialog, int id, const std::optional<QString>& link);

}  // namespace aircaster
