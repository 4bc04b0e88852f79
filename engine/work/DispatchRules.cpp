/*
 * Answers the yes-or-no, scoring and wording questions that come up while a task is matched to a
 * chat and an account. The functions work from the values handed to them, keep no state and do not
 * call one another, so they can be asked in any order and asked again after the queue changes.
 * Only the workspace comparison looks beyond its arguments, at the file system.
 */
#include "engine/work/DispatchRules.hpp"

#include "domain/agent/AgentExecutionSurface.hpp"
#include "platform/files/CanonicalPath.hpp"

#include <algorithm>

namespace corvane::dispatchRules {

bool reportsWorkspace(const std::optional<std::string>& observed, const std::string& workspace) {
    // Only the observed side is resolved here; an unresolved `workspace` could miss its own
    // folder.
    return observed && platform::isAbsolutePath(*observed) && platform::canonicalPath(*observed) == workspace;
}

const WorkTarget* enrolledTarget(const WorkQueueSnapshot& queue, const ConversationRef& thread) {
    const auto found = std::ranges::find(queue.targets, thread, &WorkTarget::thread);
    return found == queue.targets.end() ? nullptr : &*found;
}

bool recordsHandoff(const WorkItem& task, const HandoffRecord& handoff) {
    return std::ranges::any_of(task.runs, [&](const WorkRun& run) { return run.handoffID == handoff.id; });
}

bool occupiesAccount(const WorkItem& other, const WorkItem& task, const Uuid& account) {
    if (other.id == task.id || other.runs.empty())
        return false;
    if (other.state != WorkState::running && other.state != WorkState::validating &&
        other.state != WorkState::needsReview)
        return false;
    // Only the last run counts: a task that moved from account A to account B occupies B alone.
    return other.runs.back().accountContextID == account;
}

bool continuationOccupies(const ContinuationAction& continuation, const Uuid& account) {
    return !continuation.accountContextID || *continuation.accountContextID == account;
}

std::int64_t fit(const WorkItem& task, const WorkTarget& target) {
    if (task.requiresGUI)
        return target.guiQualified ? 100 : 0;
    return target.executionSurface() == AgentExecutionSurface::cli ? 20 : 10;
}

bool sourceSettled(const WorkItem& task, const CodexWorkState& source) {
    if (source.phase != CodexWorkState::Phase::idle)
        return false;
    if (task.runs.empty())
        return true;
    const ContinuationAction& delivery = task.runs.back().delivery;
    return delivery.state == ContinuationState::waiting && !delivery.submittedAt;
}

bool offersNextSend(const WorkItem& task, const WorkTarget& target) {
    if (task.executionSurfaces && std::ranges::find(*task.executionSurfaces, target.executionSurface()) ==
                                      task.executionSurfaces->end())
        return false;
    if (!task.dispatchBounds)
        return true;
    const auto& steps = task.dispatchBounds->targets;
    // With two approved steps and one run made, only steps[1] passes. With two runs made the size
    // test answers first, which also keeps the index in range.
    return task.runs.size() >= steps.size() || steps[task.runs.size()] == target;
}

std::string noRouteReason(const RouteDecision& decision) {
    if (decision.waiting.empty())
        return decision.reason;
    const auto smallest = std::ranges::min_element(
        decision.waiting, {}, [](const auto& refusal) -> const std::string& { return refusal.second; });
    return smallest->second;
}

} // namespace corvane::dispatchRules
