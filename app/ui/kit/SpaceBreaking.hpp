#pragma once

#include <QString>

namespace corvane::ui {

// The text with a word joiner (U+2060, which draws nothing) after each character that no space
// follows, so that its lines break only at its spaces: "codex/primary" and "--corvane-hook-v2"
// stay whole where the line breaker would break after a "/" or a "-". For drawing only: what is
// copied or compared is the text without them (withoutWordJoiners).
QString breakingOnlyAtSpaces(const QString& text);
QString withoutWordJoiners(QString text);

} // namespace corvane::ui
