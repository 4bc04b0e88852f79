/*
 * Turns source health, the hook's installation state and a hook plan into badges, rows and
 * sentences. hookSourceBadge first settles the cases in which the source's own health would
 * mislead, then leaves the rest to sourceBadge; hookAnswers rests on the same listening test.
 * Buttons only carry an Action value, so the caller has to carry out the press. Nothing is kept
 * between calls: the caller passes the current snapshot and state each time.
 */
#include "app/presentation/settings/ClaudeSetupPresentation.hpp"

#include "domain/approval/PromptIdentifiers.hpp"
#include "engine/approval/SourceStatus.hpp"

#include <string>
#include <variant>

namespace corvane {
namespace {

// The event names of a plan's removals, in ascending order (the map's own order), joined by ", ".
std::string removedEvents(const HookInstallPlan& plan) {
    // The separator is added only once something has been written: one event gives "A", two give
    // "A, B", and a plan without removals gives an empty string.
    std::string events;
    for (const auto& [event, count] : plan.removed) {
        if (!events.empty())
            events += ", ";
        events += event;
    }
    return events;
}

// Whether the hook source listens on its socket.
bool hookSourceListens(const EngineSnapshot& snapshot) {
    const auto health = snapshot.sources.find(SourceID::hooks);
    // Only Ready counts as listening; a listed source that is starting, idle, degraded or waiting
    // for a permission does not.
    return health != snapshot.sources.end() &&
           std::holds_alternative<sourceStatus::Ready>(health->second.status);
}

} // namespace

BadgeLook ClaudeSetupPresentation::sourceBadge(const EngineSnapshot& snapshot, const SourceID& source,
                                               bool paused) {
    const auto health = snapshot.sources.find(source);
    if (health == snapshot.sources.end())
        return {"Off", BadgeStyle::secondary};
    const SourceStatus& status = health->second.status;
    // Pausing replaces only the Ready text: a source that is degraded or needs a permission keeps
    // its warning while paused.
    if (const auto* ready = std::get_if<sourceStatus::Ready>(&status))
        return paused ? BadgeLook{"Paused", BadgeStyle::secondary}
                      : BadgeLook{ready->text, BadgeStyle::success};
    if (const auto* needs = std::get_if<sourceStatus::NeedsPermission>(&status))
        return {needs->text, BadgeStyle::warning};
    if (const auto* degraded = std::get_if<sourceStatus::Degraded>(&status))
        return {degraded->text, BadgeStyle::warning};
    // Off, starting and idle: their text ("Off", "Starting" or the idle sentence), secondary.
    return {description(status), BadgeStyle::secondary};
}

BadgeLook ClaudeSetupPresentation::hookSourceBadge(const EngineSnapshot& snapshot, bool paused,
                                                   bool hooksEnabled, ClaudeHookInstaller::State state) {
    if (!hooksEnabled)
        return {"Off", BadgeStyle::secondary};
    // Tested before sourceBadge, whose Ready or "Paused" text would hide the missing hook. A
    // source that does not listen passes through, so its own trouble shows first: a degraded
    // source with no hook installed gets the degraded text, not "Hook not set up".
    if (hookSourceListens(snapshot) && state != ClaudeHookInstaller::State::installed)
        return {"Hook not set up", BadgeStyle::warning};
    return sourceBadge(snapshot, SourceID::hooks, paused);
}

bool ClaudeSetupPresentation::hookAnswers(const EngineSnapshot& snapshot, bool hooksEnabled,
                                          ClaudeHookInstaller::State state) {
    return hooksEnabled && state == ClaudeHookInstaller::State::installed && hookSourceListens(snapshot);
}

ClaudeSetupPresentation::Row ClaudeSetupPresentation::automationRow(AutomationPermission permission) {
    switch (permission) {
    case AutomationPermission::granted:
        return {.value = "Allowed"};
    case AutomationPermission::denied:
        return {.buttons = {{"Open Privacy Settings…", Action::openPrivacySettings}}};
    case AutomationPermission::appNotRunning:
        return {.value = "Open iTerm2 to check"};
    // Both values leave the switch for the request button below. Without a default label, a
    // compiler that checks enum switches can point out a newly added value here.
    case AutomationPermission::notAsked:
    case AutomationPermission::unknown:
        break;
    }
    return {.buttons = {
                {"Allow Corvane to control iTerm2…", Action::requestAutomation, "sources.allowAutomation"}}};
}

ClaudeSetupPresentation::Row ClaudeSetupPresentation::hookRow(ClaudeHookInstaller::State state) {
    switch (state) {
    case ClaudeHookInstaller::State::notInstalled:
        return {.buttons = {{"Install…", Action::prepareHookPlan, "sources.installHook"}}};
    case ClaudeHookInstaller::State::outdated:
        return {.buttons = {{"Repair…", Action::prepareHookPlan}}};
    case ClaudeHookInstaller::State::needsMigration:
        return {.buttons = {{"Replace Corvane 1.0's hooks…", Action::prepareHookPlan}}};
    case ClaudeHookInstaller::State::installed:
        break;
    }
    return {.buttons = {{"Test", Action::selfTest}, {"Remove", Action::remove}}};
}

std::optional<ToneLine> ClaudeSetupPresentation::selfTestLine(ClaudeHookInstaller::State state,
                                                              std::optional<bool> passed, bool hooksEnabled) {
    // Also guards the dereference of `passed` below, which is empty while there is no result. A
    // result still held after the hook became outdated or was removed is not shown.
    if (state != ClaudeHookInstaller::State::installed || !passed)
        return std::nullopt;
    if (*passed)
        return ToneLine{"The hook reached Corvane.", SettingsTone::green};
    if (!hooksEnabled)
        return ToneLine{"The hook did not reach Corvane: \u201cInclude local permission hooks\u201d is off.",
                        SettingsTone::red};
    return ToneLine{"The hook did not reach Corvane. Check its Status above, then test again.",
                    SettingsTone::red};
}

std::optional<std::string> ClaudeSetupPresentation::removalLine(const HookInstallPlan& plan) {
    if (plan.removed.empty())
        return std::nullopt;
    return "Remove Corvane's old entries from: " + removedEvents(plan) + ".";
}

std::string_view ClaudeSetupPresentation::planNote(const HookInstallPlan& plan) {
    // Tested first because without a file there is nothing to copy or leave alone, whatever
    // backupKept says.
    if (!plan.settingsExist)
        return "Claude Code has no settings file yet: Corvane creates it with this hook alone.";
    if (plan.backupKept)
        return "Other hooks and settings are left as they are. Corvane's folder already keeps a copy of the "
               "file from before its first change.";
    return "Other hooks and settings are left as they are. The current file is copied once to Corvane's "
           "folder first.";
}

std::string ClaudeSetupPresentation::removalConfirmation(const HookInstallPlan& plan) {
    std::string text = "Remove Corvane's hook from " + plan.settingsURL.string() + "?";
    // Without removals the sentence is left out, since it would otherwise end in an empty list;
    // the question and the closing assurance always stand.
    if (!plan.removed.empty())
        text += " Entries are taken out of: " + removedEvents(plan) + ".";
    return text + " Other hooks and settings are left as they are.";
}

} // namespace corvane
