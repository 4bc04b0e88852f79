#pragma once

#include <string>

namespace corvane {

// The colour a line of a settings page is drawn in, named as the pages name them.
enum class SettingsTone { primary, secondary, tertiary, orange, green, red };

// The style of a status badge on a settings page.
enum class BadgeStyle { accent, success, warning, error, secondary };

// A status badge: its text and style.
struct BadgeLook {
    std::string text;
    BadgeStyle style = BadgeStyle::secondary;

    friend bool operator==(const BadgeLook&, const BadgeLook&) = default;
};

// A line of text and the colour it is drawn in.
struct ToneLine {
    std::string text;
    SettingsTone tone = SettingsTone::secondary;

    friend bool operator==(const ToneLine&, const ToneLine&) = default;
};

} // namespace corvane
