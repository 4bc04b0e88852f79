/*
 * Runs a fixed series of checks and returns the text of the first that holds the connection back.
 * The order decides only which reason is shown, since one is enough to wait.
 */
#include "domain/work/CodexDesktopConnectionGate.hpp"

#include <algorithm>

namespace corvane {
namespace {

// A message that is under way without a confirmed end, or one due to go out within the
// imminent window.
bool isPendingOrUnconfirmed(const ContinuationAction& action, Date now) {
    switch (action.state) {
    case ContinuationState::dispatching:
    case ContinuationState::queued:
    case ContinuationState::resumed:
    case ContinuationState::uncertain:
        // The state alone does not hold the gate: a resumed message whose execution has finished
        // lets it open.
        return continuation::isPossibleContinuation(action);
    case ContinuationState::pending:
    case ContinuationState::waiting:
        // There is no lower limit, so overdue messages hold the gate too. With `now` at 100 s, one
        // due at 130 holds it and one due at 131 does not.
        return action.due <= now.advanced(CodexDesktopConnectionGate::imminentSeconds);
    case ContinuationState::cancelled:
    case ContinuationState::superseded:
        return false;
    }
    return false;
}

} // namespace

std::optional<std::string_view>
CodexDesktopConnectionGate::waitingReason(const std::vector<CodexThreadState>& chats,
                                          const std::vector<ContinuationAction>& actions,
                                          bool hasReservations, bool paused, Date now) {
    if (paused)
        return "Resume Corvane before connecting Codex";
    if (hasReservations)
        return "Codex connection waits for managed work to finish";
    // `any_of` is false for an empty list, so without the first test an empty list would count as
    // all chats stopped.
    if (chats.empty() || std::ranges::any_of(chats, &CodexThreadState::mayHaveActiveWork)) {
        return "Codex connection waits until every observed chat has stopped";
    }
    const auto holdsTheGate = [&](const ContinuationAction& action) {
        return isPendingOrUnconfirmed(action, now);
    };
    if (std::ranges::any_of(actions, holdsTheGate)) {
        return "Codex connection waits for pending or unconfirmed messages";
    }
    return std::nullopt;
}

} // namespace corvane
