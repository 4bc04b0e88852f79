#pragma once

#include "app/presentation/settings/SettingsLook.hpp"
#include "app/ui/kit/StatusBadge.hpp"

#include <QColor>

class QPalette;

namespace corvane::ui {

// The colour of a settings line's tone in the palette's theme.
QColor toneColor(SettingsTone tone, const QPalette& palette);
// The badge style of a settings badge.
StatusBadge::Style badgeStyle(BadgeStyle style);

} // namespace corvane::ui
