#pragma once

#include <QString>
#include <string_view>

namespace corvane::ui {

// UTF-8 text, as the domain keeps it, in Qt's string type.
inline QString qText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A tool tip that shows the text as it is, every character of it. Qt shows a tool tip whose first
// line holds something like a tag as rich text, where agent text such as "<b>" would restyle what
// follows it and "<!--" hide it; this one is always the text's own lines. Empty for no text, which
// shows no tool tip.
QString plainToolTip(const QString& text);

} // namespace corvane::ui
