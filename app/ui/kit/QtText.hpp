#pragma once

#include <QString>
#include <string_view>

namespace corvane::ui {

// UTF-8 text, as the domain keeps it, in Qt's string type.
inline QString qText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace corvane::ui
