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
// monospaced() at the caption size, for paths, commands and files.
QFont caption2Monospaced(const QFont& body = QFont());

// A font whose letters are all as wide as one another, for text whose columns must line up:
// `preferred` (the system's fixed-pitch font unless another is given) when it draws 'i' as wide
// as 'W', else the first family that does, those the font database calls fixed-pitch first. The
// font database's flag alone is not trusted: fontconfig leaves some mono-spaced fonts unmarked and
// may answer a request for a fixed-pitch font with a proportional one. Where no family qualifies,
// `preferred` is kept.
QFont monospaced(const QFont& preferred);
QFont monospaced();

// The platform's small font: the size below which no text is drawn.
QFont smallestReadable();

} // namespace corvane::ui::DesignFonts
