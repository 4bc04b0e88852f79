/*
 * Answers the engine's questions about an action from the action and the observed conversation
 * alone: whether it is due, which failure it belongs to, whether its turn is over and whether its
 * record can go. Failure matching is layered: coversFailure and matchesCurrentFailure compare ids
 * first and turn to legacyFailureMatches, which works from the failure time, when either id has
 * the legacy prefix. No clock is read and nothing is kept between calls, so an answer holds for
 * the values passed in and must be asked again once they change.
 */
#include "engine/continuation/ContinuationRules.hpp"

#include "domain/core/DispatchMarker.hpp"
#include "domain/text/Text.hpp"
#include "domain/worker/HistoryBound.hpp"
#include "storage/continuation/ContinuationJournal.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <unordered_map>

namespace corvane::continuation {
namespace {

constexpr std::string_view legacyPrefix = "legacy:";

// The openings of the messages that the work queue and the native delivery qualification send.
constexpr std::array<std::string_view, 2> managedWorkOpenings{
    "Corvane approved task:",
    "Corvane bounded native delivery qualification. Reply exactly CORVANE-QUALIFIED-",
};

bool opensManagedWork(std::string_view message) {
    if (message.starts_with(DispatchMarker::opening)) {
        if (const auto lineEnd = message.find('\n'); lineEnd != std::string_view::npos)
            message.remove_prefix(lineEnd + 1);
    }
    for (const std::string_view opening : managedWorkOpenings) {
        if (message.starts_with(opening))
            return true;
    }
    return false;
}

} // namespace

bool isQueueDispatchedTurn(const CodexThreadState& conversation) {
    if (conversation.isQualification == true)
        return true;
    if (!conversation.latestTurn)
        return false;
    for (const CodexObservedMessage& message : conversation.messages) {
        if (text::canonicallyEqual(message.turn, *conversation.latestTurn) && opensManagedWork(message.text))
            return true;
    }
    return false;
}

bool isLegacyFailure(std::string_view failureID) {
    return failureID.starts_with(legacyPrefix);
}

// The bound is strict and ignores order: 10.0 and 10.9 match, 10.0 and 11.0 do not.
bool failureTimesMatch(Date a, Date b) {
    return std::abs(a.secondsSince(b)) < 1.0;
}

bool legacyFailureMatches(const ContinuationAction& action, const CodexThreadState& conversation) {
    if (!conversation.failedAt)
        return false;
    if (action.failedAt)
        return failureTimesMatch(*action.failedAt, *conversation.failedAt);
    return action.failureID && text::canonicallyEqual(*action.failureID, ContinuationJournal::legacyFailure(
                                                                             *conversation.failedAt));
}

// Unlike matchesCurrentFailure, this is false when neither side names a failure: there is nothing
// to cover.
bool coversFailure(const ContinuationAction& action, const CodexThreadState& conversation) {
    if (!conversation.failureID)
        return false;
    if (action.failureID && text::canonicallyEqual(*action.failureID, *conversation.failureID))
        return true;
    const bool legacy =
        (action.failureID && isLegacyFailure(*action.failureID)) || isLegacyFailure(*conversation.failureID);
    return legacy && legacyFailureMatches(action, conversation);
}

bool matchesCurrentFailure(const ContinuationAction& action, const CodexThreadState& conversation) {
    if (!action.failureID && !conversation.failureID)
        return true;
    if (action.failureID && conversation.failureID &&
        text::canonicallyEqual(*action.failureID, *conversation.failureID)) {
        return true;
    }
    // One id may be absent here: an action with a legacy id can still match a conversation that
    // knows its failure time but has no failure id.
    const bool legacy = (action.failureID && isLegacyFailure(*action.failureID)) ||
                        (conversation.failureID && isLegacyFailure(*conversation.failureID));
    return legacy && legacyFailureMatches(action, conversation);
}

// Both limits are inclusive and both must be reached: with due 100 and retryAt 115, an unsent
// action is held at 110 and due at 115.
bool isDue(const ContinuationAction& action, Date now) {
    return isUnsent(action.state) && action.due <= now && (!action.retryAt || *action.retryAt <= now);
}

bool isSettling(const ContinuationAction& action) {
    return action.submittedAt &&
           (action.state == ContinuationState::queued || action.state == ContinuationState::uncertain);
}

bool isInFlight(const ContinuationAction& action) {
    return isSettling(action) ||
           (action.submittedAt && action.state == ContinuationState::resumed && !action.executionFinishedAt);
}

bool isLaterResumedAction(const ContinuationAction& candidate, const ContinuationAction& action) {
    if (candidate.id == action.id || !candidate.thread.isEquivalent(action.thread) ||
        candidate.state != ContinuationState::resumed) {
        return false;
    }
    // Two absent account contexts would compare equal, so an action without one is ruled out first
    // and is never overtaken.
    if (!action.accountContextID || candidate.accountContextID != action.accountContextID)
        return false;
    if (!candidate.observedTurn ||
        (action.observedTurn && text::canonicallyEqual(*candidate.observedTurn, *action.observedTurn))) {
        return false;
    }
    // The strict comparison keeps two sends with the same time from overtaking each other.
    return candidate.submittedAt && action.submittedAt && *candidate.submittedAt > *action.submittedAt;
}

bool executionFinished(const ContinuationAction& action, const CodexThreadState& conversation) {
    if (!conversation.known || !conversation.latestTurn || !action.submittedAt)
        return false;
    const std::string& latest = *conversation.latestTurn;
    const bool done =
        conversation.phase && (*conversation.phase == "completed" || *conversation.phase == "failed" ||
                               *conversation.phase == "interrupted");
    // When the action's own turn is still the latest, its phase is conclusive and the times below
    // are not consulted.
    if (action.observedTurn && text::canonicallyEqual(*action.observedTurn, latest))
        return done;
    std::optional<Date> started = conversation.latestTurnStartedAt;
    if (!started) {
        const auto first =
            std::ranges::find_if(conversation.messages, [&](const CodexObservedMessage& message) {
                return text::canonicallyEqual(message.turn, latest);
            });
        if (first != conversation.messages.end())
            started = first->startedAt;
    }
    if (conversation.observationSource == "nativeService")
        return true;
    if (started && *started >= *action.submittedAt)
        return true;
    if (!done)
        return false;
    // Reached when the latest turn has no known start at or after the send. Sent at 100, with that
    // turn running from 90 to 130, the action counts as over.
    return conversation.latestTurnFinishedAt && *conversation.latestTurnFinishedAt >= *action.submittedAt;
}

double retryDelaySeconds(std::int64_t failuresBefore) {
    constexpr std::array<double, 4> delays{5, 15, 30, 60};
    // The clamp keeps the index inside the table: -1 and 0 give 5 seconds, 2 gives 30, and 3 or 9
    // give 60.
    return delays[static_cast<std::size_t>(std::clamp<std::int64_t>(failuresBefore, 0, delays.size() - 1))];
}

// The reason text is what tells this cancellation from others, so rewording either string here
// leaves actions already recorded with it cancelled after a restart.
bool isCancelledOnlyByDisable(const ContinuationAction& action) {
    return action.state == ContinuationState::cancelled && action.failureID && !action.submittedAt &&
           (text::canonicallyEqual(action.reason, "Automatic continuation disabled") ||
            text::canonicallyEqual(action.reason, "Automatic continuation disabled before submission"));
}

// Works in two passes, because an unsettled action or a newer failure further down the list can
// still change the verdict on an earlier entry.
std::unordered_set<Uuid> compactableActions(const std::vector<ContinuationAction>& actions) {
    // Per conversation: whether anything of it is unsettled, and its latest failure with an action.
    struct Conversation {
        bool unsettled = false;
        const ContinuationAction* latestFailure = nullptr;
    };
    const auto failureTime = [](const ContinuationAction& action) {
        return action.failedAt.value_or(action.date);
    };
    std::unordered_map<ConversationRef, Conversation> conversations;
    for (const ContinuationAction& action : actions) {
        Conversation& conversation = conversations[action.thread.equivalenceForm()];
        conversation.unsettled = conversation.unsettled || !action.isSettled();
        // On equal times the entry met first stays, which in a newest-first list is the newer
        // record.
        if (action.failureID &&
            (!conversation.latestFailure || failureTime(action) > failureTime(*conversation.latestFailure)))
            conversation.latestFailure = &action;
    }
    const std::unordered_set<Uuid> shown = HistoryBound::keptSettledActions(actions);
    std::unordered_set<Uuid> compactable;
    for (const ContinuationAction& action : actions) {
        if (!action.isSettled() || shown.contains(action.id) || isCancelledOnlyByDisable(action))
            continue;
        const Conversation& conversation = conversations.at(action.thread.equivalenceForm());
        if (conversation.unsettled)
            continue;
        // Compares ids, so all actions of the latest failure stay, not just the newest. With
        // failure A at 100 and B at 200, actions of A may go and those of B stay.
        if (conversation.latestFailure && action.failureID == conversation.latestFailure->failureID)
            continue;
        compactable.insert(action.id);
    }
    return compactable;
}

} // namespace corvane::continuation
