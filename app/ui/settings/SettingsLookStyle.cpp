/*
 * Maps the tones and badge styles of the settings presentation to the colours and badge styles
 * that the widgets draw.
 */
#include "app/ui/settings/SettingsLookStyle.hpp"

#include "app/ui/kit/DesignColors.hpp"

namespace corvane::ui {

QColor toneColor(SettingsTone tone, const QPalette& palette) {
    switch (tone) {
    case SettingsTone::green:
        return DesignColors::green(palette);
    case SettingsTone::red:
        return DesignColors::red(palette);
    case SettingsTone::orange:
        return DesignColors::orange(palette);
    case SettingsTone::tertiary:
        return DesignColors::tertiaryLabel(palette);
    case SettingsTone::primary:
        return DesignColors::label(palette);
    // Leaves the switch for the return at the end, which also serves a value outside the
    // enumerators. With no default label, a compiler that checks switches can point out a newly
    // added tone.
    case SettingsTone::secondary:
        break;
    }
    return DesignColors::secondaryLabel(palette);
}

StatusBadge::Style badgeStyle(BadgeStyle style) {
    switch (style) {
    case BadgeStyle::accent:
        return StatusBadge::Style::accent;
    case BadgeStyle::success:
        return StatusBadge::Style::success;
    case BadgeStyle::warning:
        return StatusBadge::Style::warning;
    case BadgeStyle::error:
        return StatusBadge::Style::error;
    case BadgeStyle::secondary:
        break;
    }
    return StatusBadge::Style::secondary;
}

} // namespace corvane::ui
