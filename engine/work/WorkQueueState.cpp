/*
 * Gathers the store's queue and the gates kept beside it into one view, puts every eligibility
 * question to that view, and lets a dispatch confirm that its task may still go out.
 */
#include "engine/work/WorkQueueState.hpp"

#include "platform/files/CanonicalPath.hpp"

#include <utility>

namespace corvane {

WorkQueueState::WorkQueueState(WorkQueueJournal journal)
    : store(std::move(journal)) {}

DispatchActivity WorkQueueState::activity() const {
    return DispatchActivity{store.value(),  policyUpdates, reportingAvailable,
                            automaticTasks, externalChats, possibleContinuations};
}

bool WorkQueueState::canDispatch(const Uuid& taskID, const ContinuationConfiguration& configuration) const {
    return corvane::canDispatch(activity(), taskID, configuration);
}

std::optional<std::string_view> WorkQueueState::exclusivityIssue(const WorkTarget& target, const Uuid& taskID,
                                                                 bool needsDesktop) const {
    return corvane::exclusivityIssue(activity(), target, taskID, needsDesktop, platform::canonicalPath);
}

void WorkQueueState::recheck(const DispatchContext& dispatch) const {
    // Either test is enough to withdraw: a dispatch begun at generation 7 ends at generation 8
    // even if its task could still be dispatched.
    if (store.generation() != dispatch.startGeneration ||
        !canDispatch(dispatch.task.id, dispatch.configuration))
        throw DispatchWithdrawal{};
}

} // namespace corvane
