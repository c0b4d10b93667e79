#pragma once
// A fixed table of texts as the entries of a Qt list.
#include <QStringList>
#include <array>
#include <string_view>

#include "ui/text.h"

namespace aircaster {

template <size_t N>
QStringList textList(const std::array<std::string_view, N>& texts) {
    QStringList list;
    for (std::string_view t : texts) list << toQt(t);
    return list;
}

}  // namespace aircaster
