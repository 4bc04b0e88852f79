#include "engine/work/DispatchRules.hpp"

#include "domain/cursor/AgentExecutionSurface.hpp"
#include "platform/files/CanonicalPath.hpp"

#include <algorithm>

namespace corvane::dispatchRules {

bool reportsWorkspace(const std::optional<std::string>& observed, const std::string& workspace) {
    return observed && platform::isAbsolutePath(*observed) && platform::canonicalPath(*observed) == workspace;
}

const WorkTarget* enrolledTarget(const WorkQueueSnapshot& queue, const std::string& thread) {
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

} // namespace corvane::dispatchRules
