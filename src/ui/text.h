#pragma once
// Text between the system's 8-bit strings (UTF-8 on this platform) and Qt's.
#include <QString>
#include <string>
#include <string_view>

namespace aircaster {

inline QString toQt(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string fromQt(const QString& text) {
    return text.toStdString();
}

}  // namespace aircaster
