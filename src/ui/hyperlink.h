#pragma once
// A static text that acts as a link: underlined, a hand cursor, and a click (left or right)
// opens its link, or its own text when it has none. Its owner chooses the colour.
#include <QString>
#include <optional>

class QLabel;

namespace aircaster {

// The longest link kept; a longer one is cut.
constexpr int kMaxLinkLength = 259;

// Turns `label` into a link to `link`, or to its own text. Calling it again changes the link
// and keeps the rest.
void makeHyperlink(QLabel* label, const std::optional<QString>& link);

}  // namespace aircaster
