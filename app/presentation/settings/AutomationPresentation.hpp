#pragma once

#include "app/presentation/PlatformReach.hpp"
#include "domain/approval/AppSettings.hpp"
#include "domain/worker/WorkerSnapshot.hpp"

#include <optional>
#include <string_view>

namespace corvane {

// What the Automation page shows beside its switches.
struct AutomationPresentation {
    // The Claude Code switch covers the permission hook and the terminal screens: on when either is
    // (the screens only where they can be read).
    static bool claudeCoverage(const AppSettings& settings,
                               PlatformReach reach = PlatformReach::thisSystem());

    // The note under the Codex switch: that resuming uses the saved allowance policy, once a
    // verified Codex account has one; until then, that none is saved yet and where to set one.
    static std::string_view allowanceNote(const std::optional<WorkerSnapshot>& snapshot);
    // "Approval check recorded" once the worker reports Cursor's desktop approvals qualified (where
    // the desktop window cannot be read, Cursor's approvals through its hooks);
    // "Setup required before approval assistance is available" for anything less, also before
    // the first snapshot.
    static std::string_view cursorApprovalLine(const std::optional<WorkerSnapshot>& snapshot,
                                               PlatformReach reach = PlatformReach::thisSystem());
    // The Cursor switch answers Cursor's permission prompts, those its hooks bring and, where
    // Cursor's desktop window can be pressed, its Run prompts: its title names what it answers
    // here.
    static std::string_view cursorSwitchTitle(PlatformReach reach = PlatformReach::thisSystem());
    // Where Cursor's desktop window cannot be pressed, what the Cursor switch does here and what it
    // does not; none where it can.
    static std::optional<std::string_view>
    cursorDesktopNote(PlatformReach reach = PlatformReach::thisSystem());
    // The note under the Claude Code switch: the hook, and the separate SSH coverage where iTerm2's
    // sessions can be read.
    static std::string_view claudeNote(PlatformReach reach = PlatformReach::thisSystem());
    // The button to Claude Code's setup: "Set up Claude Code" until Claude Code's prompts reach
    // Corvane through the hook (ClaudeSetupPresentation::hookAnswers), and "Review Claude Code
    // setup" once they do, when there is nothing left to set up.
    static std::string_view claudeSetupTitle(bool hookAnswers);
};

} // namespace corvane
