/*
 * Decides whether idle sleep is held off, from one snapshot and the time handed in, without
 * keeping any state. The checks run in order of precedence, and the first that settles the answer
 * returns.
 */
#include "app/worker/PowerDecision.hpp"

#include "domain/work/ContinuationState.hpp"
#include "domain/work/WorkState.hpp"

#include <algorithm>

namespace corvane {

namespace {

// A delivery submitted less than this long ago keeps the machine awake whatever the power.
constexpr double deliveryAwakeSeconds = 90;

} // namespace

bool continuationKeepsAwake(const WorkerSnapshot& snapshot, Date now,
                            const std::function<bool()>& onACPower) {
    const ContinuationConfiguration& configuration = snapshot.configuration;
    if (configuration.paused || configuration.stopped)
        return false;
    // An action without a submission time does not count. With the limit at 90, one submitted 89.9
    // s ago still does and one at exactly 90 s no longer does.
    const bool deliveryInFlight =
        std::ranges::any_of(snapshot.actions, [now](const ContinuationAction& action) {
            return (action.state == ContinuationState::dispatching ||
                    action.state == ContinuationState::queued) &&
                   action.submittedAt && now.secondsSince(*action.submittedAt) < deliveryAwakeSeconds;
        });
    if (deliveryInFlight)
        return true;
    if (!configuration.keepAwakeOnAC)
        return false;
    const bool unsent = std::ranges::any_of(
        snapshot.actions, [](const ContinuationAction& action) { return isUnsent(action.state); });
    const bool unfinishedWork =
        snapshot.workQueue && std::ranges::any_of(snapshot.workQueue->items, [](const WorkItem& item) {
            return !isTerminal(item.state);
        });
    // The power source is asked last, so an idle worker returns false without calling onACPower. A
    // snapshot without a work queue counts as having no unfinished work.
    return (configuration.enabled || unsent || unfinishedWork) && onACPower();
}

} // namespace corvane
