/*
 * Puts a text into a settings label as wrapped plain text, with showCaption() building on
 * showLine() by adding the caption font, and showHeadline() setting a font but leaving the colour
 * alone.
 */
#include "app/ui/settings/SettingsText.hpp"

#include "app/ui/SecondaryText.hpp"
#include "app/ui/kit/DesignFonts.hpp"
#include "app/ui/settings/SettingsLookStyle.hpp"

#include <QLabel>

namespace corvane::ui {

void showLine(QLabel& label, const QString& text, SettingsTone tone) {
    label.setTextFormat(Qt::PlainText);
    label.setWordWrap(true);
    label.setText(text);
    setTextColor(label, toneColor(tone, textPalette(label)));
}

void showCaption(QLabel& label, const QString& text, SettingsTone tone) {
    showLine(label, text, tone);
    // The font is derived from a default QFont, not from the label's current one.
    label.setFont(DesignFonts::caption2(QFont()));
}

void showHeadline(QLabel& label, const QString& text) {
    label.setTextFormat(Qt::PlainText);
    label.setWordWrap(true);
    label.setText(text);
    label.setFont(DesignFonts::headline(QFont()));
}

} // namespace corvane::ui
