#pragma once

#include <QFont>

// The kit's text styles, each relative to the body font (the application's font unless one is
// given), so that they follow the user's font size. No style is smaller than the platform's
// smallest readable font, or than the body where the platform's is the larger.
namespace corvane::ui::DesignFonts {

QFont headline(const QFont& body = QFont());    // the body size in semibold
QFont subheadline(const QFont& body = QFont()); // two points below the body
QFont caption2(const QFont& body = QFont());    // three points below the body
QFont caption2Semibold(const QFont& body = QFont());
// The system's fixed-pitch font at the caption size, for paths, commands and files.
QFont caption2Monospaced(const QFont& body = QFont());

// The platform's small font: the size below which no text is drawn.
QFont smallestReadable();

} // namespace corvane::ui::DesignFonts
