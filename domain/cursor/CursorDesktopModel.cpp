/*
 * Decides whether a captured Cursor composer shows the single accepted model route, and describes
 * the same controls in a line of text. The scope overload checks where the composer sits and that
 * it has one prompt field, then hands its controls to the span overload, which checks version,
 * expected model, pop-up buttons and Max markers. Everything is computed from the arguments, with
 * no state kept between calls.
 */
#include "domain/cursor/CursorDesktopModel.hpp"

#include "domain/cursor/CursorAXRoles.hpp"
#include "domain/cursor/CursorDesktopControls.hpp"
#include "domain/text/NumberText.hpp"
#include "domain/text/Text.hpp"

#include <algorithm>

namespace corvane {
namespace {

using Control = CursorDesktopModel::Control;

constexpr std::string_view autoBalance = "AutoBalance";
// Compared after the control's whitespace is stripped, so this constant must itself contain none;
// a space added here would stop every name from matching.
constexpr std::string_view contextChooser = "Addagents,context,tools";

bool hasName(const Control& control, std::string_view stripped) {
    return std::ranges::any_of(control.names, [&](const std::string& name) {
        return text::canonicallyEqual(text::withoutWhitespace(name), stripped);
    });
}

// The whole stripped name must equal one of the three spellings: "Max Mode" becomes "maxmode" and
// counts, while "Maximum" does not. Controls of any role are tested, not just pop-up buttons.
bool hasMaxMarker(const Control& control) {
    return std::ranges::any_of(control.names, [](const std::string& name) {
        const std::string marker = text::lowercased(text::withoutWhitespace(name));
        return marker == "max" || marker == "maxmode" || marker == "maxon";
    });
}

bool isPopUpButton(const Control& control) {
    return control.role == axRole::popUpButton;
}

bool isPromptField(const Control& control) {
    return (control.role == "AXTextArea" || control.role == "AXTextField") && hasName(control, "Prompt");
}

} // namespace

bool CursorDesktopModel::matches(std::string_view version, std::string_view expectedModel,
                                 const ComposerScope& composerScope) {
    const std::vector<std::string> threeGroups(3, "AXGroup");
    return composerScope.ancestorRoles == threeGroups &&
           std::ranges::count_if(composerScope.controls, isPromptField) == 1 &&
           matches(version, expectedModel, composerScope.controls);
}

bool CursorDesktopModel::matches(std::string_view version, std::string_view expectedModel,
                                 std::span<const Control> composerControls) {
    if (!CursorDesktopControls::isQualifiedVersion(version))
        return false;
    // The caller's model can only be Auto Balance, however it is spaced; any other expected model
    // fails here, whatever the composer shows.
    if (!text::canonicallyEqual(text::withoutWhitespace(expectedModel), autoBalance))
        return false;
    std::vector<const Control*> popUps;
    for (const Control& control : composerControls) {
        if (isPopUpButton(control))
            popUps.push_back(&control);
    }
    // Comparing the optional with true also rejects a pop-up whose enabled state was not captured.
    if (popUps.size() != 2 ||
        std::ranges::any_of(popUps, [](const Control* c) { return c->enabled != true; })) {
        return false;
    }
    // A pop-up carrying both names counts for neither role, so one ambiguous button cannot stand
    // in for picker or chooser.
    const auto modelPickers = std::ranges::count_if(
        popUps, [](const Control* c) { return hasName(*c, autoBalance) && !hasName(*c, contextChooser); });
    const auto contextChoosers = std::ranges::count_if(
        popUps, [](const Control* c) { return hasName(*c, contextChooser) && !hasName(*c, autoBalance); });
    return modelPickers == 1 && contextChoosers == 1 && std::ranges::none_of(composerControls, hasMaxMarker);
}

std::string CursorDesktopModel::summary(std::span<const Control> controls) {
    // These counts are looser than the tests in matches: a pop-up with both names adds to models
    // and to choosers, and a disabled one is still counted, so the text can show why a match
    // failed.
    std::int64_t popUps = 0, models = 0, enabledModels = 0, choosers = 0;
    for (const Control& control : controls) {
        if (!isPopUpButton(control))
            continue;
        ++popUps;
        if (hasName(control, autoBalance)) {
            ++models;
            if (control.enabled == true)
                ++enabledModels;
        }
        if (hasName(control, contextChooser))
            ++choosers;
    }
    const bool max = std::ranges::any_of(controls, hasMaxMarker);
    return text::decimal(popUps) + " pop-up buttons, " + text::decimal(models) + " Auto Balance (" +
           text::decimal(enabledModels) + " enabled), " + text::decimal(choosers) +
           " context chooser, Max marker " + (max ? "present" : "absent");
}

} // namespace corvane
