#pragma once

#include "app/presentation/settings/SettingsLook.hpp"
#include "app/services/AutomationPermission.hpp"
#include "engine/approval/EngineSnapshot.hpp"
#include "storage/installers/ClaudeHookInstaller.hpp"

#include <optional>
#include <string>
#include <vector>

namespace corvane {

// What the Claude Code setup shows: the badges of the two prompt sources, the rows for the
// permission to control iTerm2 and for the hook, the self-test line and the review of a hook plan.
struct ClaudeSetupPresentation {
    // What a press of a row's button does.
    enum class Action { openPrivacySettings, requestAutomation, prepareHookPlan, selfTest, remove };

    struct Button {
        std::string title;
        Action action{};
        std::string accessibilityID{}; // empty when the button has none

        friend bool operator==(const Button&, const Button&) = default;
    };

    // A row shows either a value or its buttons.
    struct Row {
        std::string value{};
        std::vector<Button> buttons{};

        friend bool operator==(const Row&, const Row&) = default;
    };

    // The badge of one source's health: its sentence in the style of its state, "Off" for a
    // source the snapshot does not list. While automation is paused a working source answers
    // nothing on its own, and its badge says "Paused" instead of its working sentence.
    static BadgeLook sourceBadge(const EngineSnapshot& snapshot, const SourceID& source, bool paused = false);
    // The hook source's badge on this page, which is about Claude Code's prompts: "Off" while hook
    // answering is off, even when the source still listens for Cursor's hooks; while Claude
    // Code's settings do not hold the current hook, a source that listens hears nothing from
    // Claude Code, and the badge says "Hook not set up" as a warning; otherwise as sourceBadge.
    static BadgeLook hookSourceBadge(const EngineSnapshot& snapshot, bool paused, bool hooksEnabled,
                                     ClaudeHookInstaller::State state);
    // Whether Claude Code's prompts reach Corvane through the hook: hook answering is on, Claude
    // Code's settings hold the current hook and the hook source listens (paused or not).
    static bool hookAnswers(const EngineSnapshot& snapshot, bool hooksEnabled,
                            ClaudeHookInstaller::State state);
    static Row automationRow(AutomationPermission permission);
    static Row hookRow(ClaudeHookInstaller::State state);
    // The self-test's outcome, shown only for an installed hook with a known result. A failure
    // names what to look at by its label: the switch while hook answering is off, else the
    // source's status.
    static std::optional<ToneLine> selfTestLine(ClaudeHookInstaller::State state, std::optional<bool> passed,
                                                bool hooksEnabled);
    // "Remove Corvane's old entries from: " and the plan's event names, sorted, joined by ", " and
    // ended by "."; nothing when the plan removes nothing.
    static std::optional<std::string> removalLine(const HookInstallPlan& plan);
    // The note under the command: what happens to the rest of the file and to its copy, as it
    // is for this plan: a file that does not exist yet is created, and a file is copied to
    // Corvane's folder only before its first change.
    static std::string_view planNote(const HookInstallPlan& plan);
    // The question asked before our entries are taken out of Claude Code's settings: the file,
    // and the events whose lists lose an entry (from the plan an install would make, which
    // removes exactly our entries).
    static std::string removalConfirmation(const HookInstallPlan& plan);
};

} // namespace corvane
