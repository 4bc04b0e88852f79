/*
 * Creates a chat by pressing Cursor's creation control once, then watches for the conversation
 * that results. The first half proves the source chat, its empty composer, the model route and an
 * idle desktop, and repeats the changeable checks right before the press. The second half polls
 * the stored selection until it names a conversation absent from the prepared list and that chat
 * resolves in the same window. The shared flag tells the caller whether a failure came before or
 * after the press.
 */
#include "app/automation/CursorDesktopChatCreator.hpp"

#include "app/automation/CursorAccessibilityReaders.hpp"
#include "domain/core/Clock.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/cursor/CursorDesktopControls.hpp"
#include "domain/text/Text.hpp"
#include "platform/accessibility/Accessibility.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <set>
#include <string>
#include <vector>

namespace corvane {

namespace asio = boost::asio;
using platform::AXElement;

namespace {

constexpr double creationLookSeconds = 3;
// At most about twenty such pauses fit into the three seconds, fewer when the looks themselves
// take time.
constexpr double creationLookPause = 0.15;

} // namespace

CursorDesktopChatCreator::CursorDesktopChatCreator(const CursorDesktopDriverState& state,
                                                   const CursorElementReader& elements,
                                                   const CursorTargetResolver& targets)
    : state_(state)
    , elements_(elements)
    , targets_(targets) {}

// The flag is shared so that the caller can still read it after this coroutine has ended with an
// exception. The generation is the pause state the caller started from.
asio::awaitable<AgentTargetIdentity> CursorDesktopChatCreator::create(CursorDesktopPreparation preparation,
                                                                      std::uint64_t generation,
                                                                      std::shared_ptr<bool> pressed) const {
    platform::Accessibility& accessibility = state_.platform.accessibility;
    const Clock& clock = state_.platform.clock;
    const CursorInstallation& installation = state_.installation;
    constexpr double minimumIdleSeconds = CursorDesktopDriverState::minimumIdleSeconds;
    const AgentTargetIdentity& source = preparation.source;
    // The set serves twice: before the press it must equal the current ids exactly, so one added
    // or removed chat holds the creation; after the press it tells a new selection from an old
    // one. That lookup uses a lowercase id, so the prepared ids must be lowercase.
    const std::set<std::string> previous(preparation.previousConversationIDs.begin(),
                                         preparation.previousConversationIDs.end());
    // A version that cannot be read counts as a changed one.
    const auto onPreparedVersion = [&] {
        const auto version = state_.installedVersion();
        return version && *version == preparation.desktopVersion;
    };
    const auto modelRouteVerified = [&](const AXElement& composer) {
        return targets_.composerMatches(composer, CursorDesktopControls::autoBalance);
    };

    // Before the press: nothing here waits, so the final checks and the press see one state.
    if (state_.suspended || !onPreparedVersion() || !state_.idleFor(minimumIdleSeconds) ||
        installation.desktopConversationIDs() != previous)
        holdDesktopStep("Cursor creation waits for an unchanged, idle owning desktop");
    const double start = clock.continuous();
    const CursorTargetResolver::Target resolved = targets_.resolveTarget(source, false, true);
    if (!modelRouteVerified(resolved.composer))
        holdDesktopStep("Cursor creation requires Auto Balance with Max off");

    const std::vector<AXElement> walked = elements_.boundedWalk(resolved.window);
    // A Stop button that is present but disabled does not hold the creation; it must be read as
    // enabled.
    const auto stopsGeneration = [&](const AXElement& element) {
        return stringAttribute(accessibility, element, "AXRole") == "AXButton" &&
               CursorDesktopControls::isStopLabel(elements_.controlLabel(element)) &&
               boolAttribute(accessibility, element, "AXEnabled") == true;
    };
    if (std::ranges::any_of(walked, stopsGeneration))
        holdDesktopStep("Cursor exposes an enabled Stop control; creation held");
    // The index found in this list is later applied to the walked elements, so both must keep the
    // same length and order. Filtering or sorting one of them alone would press a different
    // element.
    const std::vector<CursorDesktopCreation::Control> controls = elements_.creationControls(walked);
    const auto index =
        CursorDesktopCreation::buttonIndex(state_.installedVersion().value_or("unknown"), controls);
    if (!index)
        holdDesktopStep("Cursor creation control changed: " + CursorDesktopCreation::diagnostic(controls));

    // Resolving the chat and walking its window take time in which Cursor or the user may act, so
    // the conditions are tested again from here on, each with its own reason.
    const auto heldBeforePress = [](std::string_view reason) {
        holdDesktopStep("Cursor creation held before press: " + std::string(reason));
    };
    if (!state_.pauseUnchanged(generation))
        heldBeforePress("paused during preparation");
    if (!state_.interactive())
        heldBeforePress("owning desktop unavailable");
    if (!installation.verifyDesktopTarget(source))
        heldBeforePress("account or workspace changed");
    const auto stored = installation.selectedDesktopConversation();
    if (!stored || text::lowercased(*stored) != source.conversationID)
        heldBeforePress("stored chat selection changed");
    if (!targets_.selectionConfirmed(resolved.window, source))
        heldBeforePress("native chat selection changed");
    if (!CursorDesktopCreation::emptyComposer(stringAttribute(accessibility, resolved.composer, "AXValue")))
        heldBeforePress("composer contains a draft");
    if (!state_.idleFor(minimumIdleSeconds))
        heldBeforePress("native input is active or unknown");
    if (!onPreparedVersion())
        heldBeforePress("Cursor version changed");

    // The press. From here on every failure leaves `pressed` set: the creation may have happened.
    *pressed = true;
    if (accessibility.performAction(walked[*index], "AXPress") != platform::axError::success)
        holdDesktopStep("Cursor chat creation is uncertain; do not repeat the intent");

    // After the press: look at once, then after each pause until the deadline.
    const double deadline = clock.continuous() + creationLookSeconds;
    // Each continue below passes through the loop step that clears the first mark, so the next
    // look is preceded by a pause. The deadline is tested after that pause, which guarantees the
    // first look.
    for (bool first = true;; first = false) {
        if (!first) {
            co_await state_.platform.sleep(creationLookPause);
            if (clock.continuous() > deadline)
                holdDesktopStep(
                    "Cursor creation needs reconciliation; the new local draft was not fully verified");
        }
        // No input may have reached the Mac since five seconds before the creation began.
        const double elapsed = std::floor(clock.continuous() - start);
        // Rounding down keeps the demand within the time that has passed. At 2.8 seconds after the
        // start it asks for 2 seconds on top of the minimum idle time, so the press itself must
        // not count as input.
        if (!state_.pauseUnchanged(generation) || !state_.interactive() || !onPreparedVersion() ||
            !state_.idleFor(elapsed + minimumIdleSeconds))
            holdDesktopStep("Cursor changed during creation; intent retained");

        // Until Cursor stores the new selection this can be absent, malformed or still an earlier
        // chat, and each of these means looking again rather than failing.
        const auto selected = installation.selectedDesktopConversation();
        if (!selected || !Uuid::parse(*selected) || previous.contains(text::lowercased(*selected)))
            continue;
        // The new identity differs from the source in its conversation id alone; everything else
        // is carried over and checked below.
        AgentTargetIdentity candidate = source;
        candidate.conversationID = text::lowercased(*selected);
        if (!CursorDesktopCreation::accepts(candidate, preparation, installation.desktopConversationIDs()) ||
            !installation.isDesktopDraft(candidate))
            continue;
        // The chat must show in the window whose control was pressed; appearing in another one
        // does not count.
        if (targets_.targetWindow(candidate) != resolved.window)
            continue;
        try {
            // This call is a trial whose result is dropped: an exception here means another look,
            // as long as the deadline allows.
            targets_.resolveTarget(candidate, false, true);
        } catch (const std::exception&) {
            continue; // Cursor may still be settling the new chat's page
        }
        // Resolved again outside the try block, so a page that settled and then changed ends the
        // creation with an error instead of another look.
        const CursorTargetResolver::Target created = targets_.resolveTarget(candidate, false, true);
        // A wrong model route is not waited out: the new chat exists by now, so this holds at once
        // and leaves it unreturned.
        if (!modelRouteVerified(created.composer))
            holdDesktopStep("New Cursor chat needs its native model route verified");
        co_return candidate;
    }
}

} // namespace corvane
