#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// What the desktop steps look for in Cursor's window: the versions whose window layout (chat
// controls, composer, Settings, creation page and Send) is qualified, the labels of the controls
// that stop a generation or send a draft, and the one model route that desktop work may use.
struct CursorDesktopControls {
    static constexpr std::array<std::string_view, 3> qualifiedVersions{"3.29.9", "3.29.15", "3.30.8"};
    static constexpr std::array<std::string_view, 3> stopLabels{"Stop", "Stop generating", "Stop generation"};
    static constexpr std::array<std::string_view, 3> sendLabels{"Send", "Send message", "Submit"};
    static constexpr std::string_view autoBalance = "Auto Balance";

    static bool isQualifiedVersion(std::string_view version);
    // Whether the label, compared exactly, is one of a Stop control's.
    static bool isStopLabel(std::string_view label);
    // Whether the text, compared exactly, is one of a Send control's; nothing never is.
    static bool isSendLabel(const std::optional<std::string>& text);
};

} // namespace corvane
