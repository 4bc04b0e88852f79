#include "app/ui/kit/QtText.hpp"

namespace corvane::ui {

QString plainToolTip(const QString& text) {
    if (text.isEmpty())
        return {};
    // Rich text that holds the text escaped, its spaces and line breaks kept and its lines wrapped
    // where they are too long for the tip.
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

} // namespace corvane::ui
