/*
 * Condenses a worker snapshot into the few facts the dashboard and tray read. The soonest pending
 * actions come from ContinuationViews, and one loop over the same actions gathers the rest.
 */
#include "app/continuation/ContinuationSummary.hpp"

#include "app/continuation/ContinuationViews.hpp"
#include "domain/work/ContinuationState.hpp"

namespace corvane {

ContinuationSummary ContinuationSummary::of(const WorkerSnapshot& snapshot) {
    ContinuationSummary summary;
    ContinuationViews::PendingHead head = ContinuationViews::soonestPending(snapshot.actions, listed);
    summary.pending = std::move(head.listed);
    summary.morePending = head.more;
    for (std::size_t index = 0; index < snapshot.actions.size(); ++index) {
        const ContinuationAction& action = snapshot.actions[index];
        // These are positions, not copies, so they hold only for the list of this very snapshot.
        if (!isUnsent(action.state))
            summary.handedOver.push_back(index);
        if (action.state == ContinuationState::dispatching)
            summary.delivering = true;
        if (action.state == ContinuationState::uncertain && action.submittedAt)
            summary.startUnconfirmed = true;
        if (!ContinuationViews::isAwaitingTurn(action))
            continue;
        // With 13 such actions, the first 10 are copied and the other 3 only counted.
        if (summary.awaitingTurn.size() < listed)
            summary.awaitingTurn.push_back(action);
        else
            ++summary.moreAwaitingTurn;
    }
    return summary;
}

ContinuationSummary ContinuationSummary::of(const std::optional<WorkerSnapshot>& snapshot) {
    return snapshot ? of(*snapshot) : ContinuationSummary{};
}

// Relies on pending being sorted with the soonest action first.
std::optional<Date> ContinuationSummary::nextResume() const {
    return pending.empty() ? std::nullopt : std::optional(pending.front().due);
}

} // namespace corvane
