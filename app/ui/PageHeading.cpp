/*
 * Gives labels the text, font and accessible heading description of page titles and section
 * headings.
 */
#include "app/ui/PageHeading.hpp"

#include "app/ui/kit/DesignFonts.hpp"

#include <QLabel>

namespace corvane::ui {

namespace {
constexpr double titleScale = 1.6;
}

void styleAsPageTitle(QLabel& label, const QString& text) {
    label.setTextFormat(Qt::PlainText);
    label.setText(text);
    QFont font = label.font();
    // Scales the size the label already has, so 10 points become 16; a second call on the same
    // label would enlarge it again, to 25.6.
    font.setPointSizeF(font.pointSizeF() * titleScale);
    font.setWeight(QFont::DemiBold);
    label.setFont(font);
    label.setAccessibleName(text);
    label.setAccessibleDescription(QStringLiteral("heading"));
}

void styleAsSectionHeading(QLabel& label, const QString& text) {
    label.setTextFormat(Qt::PlainText);
    label.setText(text);
    QFont font = DesignFonts::subheadline(label.font());
    font.setWeight(QFont::DemiBold);
    label.setFont(font);
    label.setAccessibleName(text);
    label.setAccessibleDescription(QStringLiteral("heading"));
}

} // namespace corvane::ui
