// The driver's chat creation: one new local chat next to a verified source chat, made with a
// single checked press of Cursor's "New Chat" control. Everything that can be proved is proved
// before the press with nothing waiting in between; the caller's flag is set just before it; and
// afterwards only a new conversation that can be tied to this preparation is accepted. Anything
// that cannot be proved after the press asks for reconciliation and is never pressed again.
#include "app/automation/CursorAccessibilityReaders.hpp"
#include "app/automation/CursorDesktopDriver.hpp"
#include "domain/core/Clock.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/text/Text.hpp"
#include "networking/codex/CodexQueueError.hpp"
#include "platform/accessibility/Accessibility.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <set>
#include <string>

namespace corvane {

using platform::AXElement;

namespace {

constexpr double creationLookSeconds = 3;
constexpr double creationLookPause = 0.15;

[[noreturn]] void holdCreation(std::string_view reason) {
    throw CodexQueueError::couldNotRun(std::string(reason));
}

} // namespace

asio::awaitable<AgentTargetIdentity> CursorDesktopDriver::createChat(CursorDesktopPreparation preparation,
                                                                     std::uint64_t generation,
                                                                     std::shared_ptr<bool> pressed) {
    platform::Accessibility& accessibility = platform_.accessibility;
    const Clock& clock = platform_.clock;
    const AgentTargetIdentity& source = preparation.source;
    const std::set<std::string> previous(preparation.previousConversationIDs.begin(),
                                         preparation.previousConversationIDs.end());
    const auto onPreparedVersion = [&] {
        const auto version = installedVersion();
        return version && *version == preparation.desktopVersion;
    };
    const auto modelRouteVerified = [&](const AXElement& composer) {
        return CursorDesktopModel::matches(installedVersion().value_or("unknown"), autoBalance,
                                           composerScope(composer));
    };

    // Before the press: nothing here waits, so the final checks and the press see one state.
    if (suspended || !onPreparedVersion() || !idleFor(minimumIdleSeconds) ||
        installation.desktopConversationIDs() != previous)
        holdCreation("Cursor creation waits for an unchanged, idle owning desktop");
    const double start = clock.continuous();
    const Target resolved = resolveTarget(source, false, true);
    if (!modelRouteVerified(resolved.composer))
        holdCreation("Cursor creation requires Auto Balance with Max off");

    const std::vector<AXElement> walked = boundedWalk(resolved.window);
    const auto stopsGeneration = [&](const AXElement& element) {
        return stringAttribute(accessibility, element, "AXRole") == "AXButton" &&
               std::ranges::find(stopLabels, controlLabelOf(element)) != stopLabels.end() &&
               boolAttribute(accessibility, element, "AXEnabled") == true;
    };
    if (std::ranges::any_of(walked, stopsGeneration))
        holdCreation("Cursor exposes an enabled Stop control; creation held");
    const std::vector<CursorDesktopCreation::Control> controls = creationControls(walked);
    const auto index = CursorDesktopCreation::buttonIndex(installedVersion().value_or("unknown"), controls);
    if (!index)
        holdCreation("Cursor creation control changed: " + CursorDesktopCreation::diagnostic(controls));

    const auto heldBeforePress = [](std::string_view reason) {
        holdCreation("Cursor creation held before press: " + std::string(reason));
    };
    if (suspended || suspensionGeneration != generation)
        heldBeforePress("paused during preparation");
    if (!interactive())
        heldBeforePress("owning desktop unavailable");
    if (!installation.verifyDesktopTarget(source))
        heldBeforePress("account or workspace changed");
    const auto stored = installation.selectedDesktopConversation();
    if (!stored || text::lowercased(*stored) != source.conversationID)
        heldBeforePress("stored chat selection changed");
    if (!selectionConfirmed(resolved.window, source))
        heldBeforePress("native chat selection changed");
    if (!CursorDesktopCreation::emptyComposer(stringAttribute(accessibility, resolved.composer, "AXValue")))
        heldBeforePress("composer contains a draft");
    if (!idleFor(minimumIdleSeconds))
        heldBeforePress("native input is active or unknown");
    if (!onPreparedVersion())
        heldBeforePress("Cursor version changed");

    // The press. From here on every failure leaves `pressed` set: the creation may have happened.
    *pressed = true;
    if (accessibility.performAction(walked[*index], "AXPress") != platform::axError::success)
        holdCreation("Cursor chat creation is uncertain; do not repeat the intent");

    // After the press: look at once, then after each pause until the deadline.
    const double deadline = clock.continuous() + creationLookSeconds;
    for (bool first = true;; first = false) {
        if (!first) {
            co_await platform_.sleep(creationLookPause);
            if (clock.continuous() > deadline)
                holdCreation(
                    "Cursor creation needs reconciliation; the new local draft was not fully verified");
        }
        // No input may have reached the Mac since five seconds before the creation began.
        const double elapsed = std::floor(clock.continuous() - start);
        if (suspended || suspensionGeneration != generation || !interactive() || !onPreparedVersion() ||
            !idleFor(elapsed + minimumIdleSeconds))
            holdCreation("Cursor changed during creation; intent retained");

        const auto selected = installation.selectedDesktopConversation();
        if (!selected || !Uuid::parse(*selected) || previous.contains(text::lowercased(*selected)))
            continue;
        AgentTargetIdentity candidate = source;
        candidate.conversationID = text::lowercased(*selected);
        if (!CursorDesktopCreation::accepts(candidate, preparation, installation.desktopConversationIDs()) ||
            !installation.isDesktopDraft(candidate))
            continue;
        if (targetWindow(candidate) != resolved.window)
            continue;
        try {
            resolveTarget(candidate, false, true);
        } catch (const std::exception&) {
            continue; // Cursor may still be settling the new chat's page
        }
        const Target created = resolveTarget(candidate, false, true);
        if (!modelRouteVerified(created.composer))
            holdCreation("New Cursor chat needs its native model route verified");
        co_return candidate;
    }
}

} // namespace corvane
