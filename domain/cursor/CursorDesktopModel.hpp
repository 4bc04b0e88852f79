#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Whether Cursor's chat composer shows the one qualified model route, "Auto Balance" with Max
// mode off, on a Cursor version whose layout is known. Names are compared with all whitespace
// stripped, case kept.
struct CursorDesktopModel {
    // One control of the composer as captured.
    struct Control {
        std::optional<std::string> role;
        std::vector<std::string> names; // the texts the control exposes
        std::optional<bool> enabled;    // absent counts as not enabled
    };

    // The composer as captured: the roles of its ancestors and the controls inside it.
    struct ComposerScope {
        std::vector<std::string> ancestorRoles;
        std::vector<Control> controls;
    };

    // The composer sits three groups deep, holds exactly one prompt field, and its controls match.
    static bool matches(std::string_view version, std::string_view expectedModel,
                        const ComposerScope& composerScope);

    // Exactly two enabled pop-up buttons, one the model picker showing "Auto Balance" and one the
    // context chooser, and no Max marker anywhere.
    static bool matches(std::string_view version, std::string_view expectedModel,
                        std::span<const Control> composerControls);

    // "2 pop-up buttons, 1 Auto Balance (1 enabled), 1 context chooser, Max marker absent".
    static std::string summary(std::span<const Control> controls);
};

} // namespace corvane
