/*
 * Puts one message into a Cursor chat through the accessibility tree and, when a chat cannot take
 * one, puts the reason into words. A delivery resolves its window and composer once, writes the
 * text, polls until it reads back, then checks everything again on both sides of the search for
 * the Send button, comparing each time with what was resolved at the start. A failed check throws,
 * so no later step runs after it. The preflight path writes and presses nothing itself; its
 * refusals carry either the controls around the composer or a summary of the draft found in it.
 */
#include "app/automation/CursorDesktopDelivery.hpp"

#include "app/automation/CursorAccessibilityReaders.hpp"
#include "domain/agent/CursorQualificationPrompt.hpp"
#include "domain/core/Clock.hpp"
#include "domain/core/DispatchMarker.hpp"
#include "domain/cursor/CursorDesktopControls.hpp"
#include "domain/cursor/CursorDesktopTargeting.hpp"
#include "domain/cursor/CursorDraftEntry.hpp"
#include "domain/cursor/CursorDraftEvidence.hpp"
#include "domain/cursor/CursorManagedRun.hpp"
#include "domain/text/Text.hpp"
#include "domain/text/Utf8.hpp"
#include "networking/codex/CodexQueueError.hpp"
#include "platform/accessibility/Accessibility.hpp"

#include <algorithm>
#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>
#include <exception>
#include <string>
#include <vector>

namespace corvane {

namespace asio = boost::asio;
using platform::AXElement;
using Target = CursorTargetResolver::Target;

namespace {

// Begins with "; " because preflight appends it directly to the text of the failure.
constexpr std::string_view unavailableInspection = "; staged draft inspection unavailable";

std::string truth(bool value) {
    return value ? "true" : "false";
}

} // namespace

// All four arguments are kept by reference and must outlive this object. A running deliver reaches
// them through this after every wait, so the object must also outlive the coroutine.
CursorDesktopDelivery::CursorDesktopDelivery(const CursorDesktopDriverState& state,
                                             const CursorElementReader& elements,
                                             const CursorDesktopDiagnostics& diagnostics,
                                             const CursorTargetResolver& targets)
    : state_(state)
    , elements_(elements)
    , diagnostics_(diagnostics)
    , targets_(targets) {}

// Depends on the dispatch ID alone, which lets stagedDraftDiagnostic rebuild the expected text
// from a marker found in a draft and compare the two exactly.
std::string CursorDesktopDelivery::dispatchText(const Uuid& dispatchID) {
    return DispatchMarker::marked(dispatchID, CursorQualificationPrompt::delivery);
}

// A std::exception thrown while resolving or matching becomes the reason of an unqualified answer.
// The draft summary is added only on that path; a model mismatch describes the controls around the
// composer instead.
AgentCapability CursorDesktopDelivery::preflight(const AgentTargetIdentity& target) const {
    try {
        const Target resolved = targets_.resolveTarget(target, false, true);
        if (targets_.composerMatches(resolved.composer, CursorDesktopControls::autoBalance))
            return AgentCapability{.qualified = true,
                                   .reason = "Exact local desktop chat and composer verified"};
        return AgentCapability{.reason = "Cursor composer model preflight held (" +
                                         diagnostics_.promptControlsDiagnostic(resolved.composer) + ")"};
    } catch (const std::exception& failure) {
        return AgentCapability{.reason = failure.what() + stagedDraftDiagnostic(target)};
    }
}

// The target and text are taken by value because the coroutine outlives the call that made it;
// references could dangle by the time the read-back wait resumes.
asio::awaitable<void> CursorDesktopDelivery::deliver(AgentTargetIdentity target, std::string text,
                                                     std::optional<Date> usageDeadline) const {
    if (state_.suspended)
        holdDesktopStep("Cursor desktop dispatch is paused");
    // This window and composer stay the reference for the whole delivery. Resolving again later
    // would hide the very changes that preSendCheck looks for.
    const Target resolved = targets_.resolveTarget(target, true, true);
    if (!targets_.modelAdmitted(target, resolved.composer))
        holdDesktopStep("Cursor desktop needs fresh included-usage and model evidence before draft entry");

    platform::Accessibility& accessibility = state_.platform.accessibility;
    const auto settable = accessibility.isAttributeSettable(resolved.composer, "AXValue");
    // The order matters: the read must have succeeded before its value is used, and the composer
    // must be settable before anything is written. A failed write is not tried again.
    if (!settable.ok() || !*settable.value ||
        accessibility.setAttribute(resolved.composer, "AXValue", text) != platform::axError::success)
        holdDesktopStep("Cursor composer does not support complete native text entry");

    // The pause of the Cursor runtime can land while this waits; every read-back checks for it.
    const auto readBack = [this, &resolved]() -> std::optional<std::string> {
        // Throwing here keeps an interruption distinct from a composer value that could not be
        // read, which comes back as an empty optional.
        if (state_.suspended || !state_.interactive())
            holdDesktopStep("Cursor text entry interrupted before Send; draft retained");
        return stringAttribute(state_.platform.accessibility, resolved.composer, "AXValue");
    };
    try {
        co_await CursorDraftEntry::waitForExact(
            text, [this] { return uptimeSeconds(); }, readBack, [this] { return shortWait(); });
    } catch (const boost::system::system_error& failure) {
        // Asio reports a cancelled wait as operation_aborted. It becomes a held step, so the
        // caller learns that the text is still in the composer; other system errors pass on
        // unchanged.
        if (failure.code() == asio::error::operation_aborted)
            holdDesktopStep("Cursor text entry cancelled before Send; draft retained");
        throw;
    }

    // Other work may have run during the wait, so everything is proved again. No co_await follows,
    // so from here to the press deliver does not give its executor back.
    preSendCheck(target, resolved, text, usageDeadline, "after text entry");
    const std::vector<AXElement> walked = elements_.boundedWalk(resolved.window);
    // The buttons gathered below come from this same walk, so finding the composer in it ties them
    // to a tree that still holds the chat's composer.
    if (std::ranges::find(walked, resolved.composer) == walked.end())
        holdDesktopStep("Cursor composer changed before Send; draft retained");
    std::vector<AXElement> sends;
    for (const AXElement& element : walked) {
        // A button counts only if it is enabled, and an unreadable AXEnabled counts as not
        // enabled. One enabled and one disabled Send give a single match and go on; two enabled
        // ones, or none, hold the step.
        if (stringAttribute(accessibility, element, "AXRole") == "AXButton" &&
            CursorDesktopControls::isSendLabel(elements_.controlLabel(element)) &&
            boolAttribute(accessibility, element, "AXEnabled") == true)
            sends.push_back(element);
    }
    if (sends.size() != 1)
        holdDesktopStep("Cursor Send control is missing or ambiguous; draft retained");
    // Walking the window and reading its labels takes time in which Cursor can change, so the
    // first check is no longer enough. The button is then read once more because this check makes
    // calls of its own.
    preSendCheck(target, resolved, text, usageDeadline, "before Send");
    if (boolAttribute(accessibility, sends.front(), "AXEnabled") != true)
        holdDesktopStep("Cursor Send became disabled before pressing; draft retained");
    // An error here does not prove that nothing was sent. It is therefore rejected, unlike the
    // held steps above, and its message does not claim that the draft was retained.
    if (accessibility.performAction(sends.front(), "AXPress") != platform::axError::success)
        throw CodexQueueError::rejected("Cursor Send action did not return a conclusive receipt");
}

// Returns normally only if every condition holds; the first that fails throws. Local flags and the
// deadline come first, and the draft text is compared last, closest to the step that relies on it.
void CursorDesktopDelivery::preSendCheck(const AgentTargetIdentity& target, const Target& resolved,
                                         std::string_view text, const std::optional<Date>& usageDeadline,
                                         std::string_view stage) const {
    // With stage "before Send" and reason "dispatch paused" the message reads "Cursor pre-Send
    // check held before Send: dispatch paused; draft retained".
    const auto held = [stage](std::string_view reason) {
        holdDesktopStep("Cursor pre-Send check held " + std::string(stage) + ": " + std::string(reason) +
                        "; draft retained");
    };
    if (state_.suspended)
        held("dispatch paused");
    if (!state_.interactive())
        held("owning desktop unavailable");
    // The deadline itself still passes; only a later time holds. Without a deadline this check is
    // skipped.
    if (usageDeadline && state_.platform.clock.now() > *usageDeadline)
        held("native usage deadline expired");
    if (!state_.installation.verifyDesktopTarget(target))
        held("account or workspace changed");
    const auto stored = state_.installation.selectedDesktopConversation();
    // Only the stored ID is lowercased, so target.conversationID must already be in lower case to
    // match.
    if (!stored || text::lowercased(*stored) != target.conversationID)
        held("stored chat selection changed");
    if (targets_.targetWindow(target) != resolved.window)
        held("native window changed");
    if (!targets_.selectionConfirmed(resolved.window, target))
        held("native chat selection changed");
    if (!targets_.modelAdmitted(target, resolved.composer))
        held("model route or original usage evidence changed");
    // An unreadable value is an empty optional, which equals no text, so it holds the step too.
    if (stringAttribute(state_.platform.accessibility, resolved.composer, "AXValue") != text)
        held("draft text changed");
}

// Resolves the target afresh, since preflight calls this after its own attempt has thrown. A
// failure to resolve or to walk the window gives the fixed "unavailable" text instead of an
// exception.
std::string CursorDesktopDelivery::stagedDraftDiagnostic(const AgentTargetIdentity& target) const {
    platform::Accessibility& accessibility = state_.platform.accessibility;
    Target resolved;
    try {
        resolved = targets_.resolveTarget(target, false, false);
    } catch (const std::exception&) {
        return std::string(unavailableInspection);
    }
    const auto draft = stringAttribute(accessibility, resolved.composer, "AXValue");
    // An unreadable draft and an empty one both add nothing, which leaves the preflight's reason
    // as it was.
    if (!draft || draft->empty())
        return {};

    const auto dispatchID = CursorManagedRun::dispatchID(*draft);
    const auto bounded = dispatchID ? std::optional(dispatchText(*dispatchID)) : std::nullopt;
    // recordedDraft may be unset, so it is tested before the call. Without a marker in the draft
    // there is no ID to look up.
    const auto recorded =
        dispatchID && state_.recordedDraft ? state_.recordedDraft(*dispatchID, target) : std::nullopt;
    const std::string comparison =
        recorded ? CursorDraftEvidence::summary(*recorded, *draft) : "no matching recorded dispatch";

    CursorDesktopModel::ComposerScope scope;
    std::vector<AXElement> walked;
    try {
        scope = targets_.composerScope(resolved.composer);
        walked = elements_.boundedWalk(resolved.window);
    } catch (const std::exception&) {
        return std::string(unavailableInspection);
    }
    // Title, description and combined label are counted separately to show which of them
    // identifies Send. A button with a blank title and a matching description adds 1 to described
    // and 1 to describedEmptyTitles; a title that cannot be read adds nothing to the latter.
    int titled = 0, described = 0, labelled = 0, describedEnabled = 0, describedEmptyTitles = 0;
    for (const AXElement& element : walked) {
        if (stringAttribute(accessibility, element, "AXRole") != "AXButton")
            continue;
        const auto title = stringAttribute(accessibility, element, "AXTitle");
        const auto description = stringAttribute(accessibility, element, "AXDescription");
        titled += CursorDesktopControls::isSendLabel(title);
        labelled +=
            CursorDesktopControls::isSendLabel(CursorDesktopTargeting::controlLabel(title, description));
        if (!CursorDesktopControls::isSendLabel(description))
            continue;
        ++described;
        describedEnabled += boolAttribute(accessibility, element, "AXEnabled") == true;
        describedEmptyTitles += title && text::trimmed(*title).empty();
    }
    const bool modelScope = CursorDesktopModel::matches(state_.installedVersion().value_or("unknown"),
                                                        CursorDesktopControls::autoBalance, scope);
    // Length is in UTF-16 units, so an emoji outside the basic plane counts as 2. The "plus LF"
    // test tells a draft that only gained a final line feed from one that differs otherwise;
    // without a marker both tests are false.
    return "; staged draft: " + std::to_string(text::utf16Length(*draft)) + " units, dispatch marker " +
           truth(dispatchID.has_value()) + ", bounded exact " + truth(bounded && *draft == *bounded) +
           ", bounded plus LF " + truth(bounded && *draft == *bounded + "\n") + ", recorded comparison " +
           comparison + ", model scope " + truth(modelScope) + ", Send title/description/label " +
           std::to_string(titled) + "/" + std::to_string(described) + "/" + std::to_string(labelled) +
           ", described enabled " + std::to_string(describedEnabled) + ", described empty titles " +
           std::to_string(describedEmptyTitles) + "; " + CursorDesktopModel::summary(scope.controls);
}

// Awaiting the sleep gives the thread back between read-backs, which is when setSuspended can run
// and be noticed by the next one.
asio::awaitable<void> CursorDesktopDelivery::shortWait() const {
    co_await state_.platform.sleep(shortWaitSeconds);
}

double CursorDesktopDelivery::uptimeSeconds() const {
    return state_.platform.clock.uptime();
}

} // namespace corvane
