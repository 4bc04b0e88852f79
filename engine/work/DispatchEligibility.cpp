/*
 * Judges, from the state handed in, whether a task may start and whether its workspace and the
 * desktop are free. canDispatch looks at the gates, the task's own state and its chat;
 * exclusivityIssue looks at work elsewhere and returns the first reason it finds, which
 * isExclusive turns into yes or no. Nothing here writes or awaits, so an answer holds just for the
 * state it was computed from.
 */
#include "engine/work/DispatchEligibility.hpp"

#include "domain/routing/WorkspaceOwnership.hpp"

#include <algorithm>
#include <string>

namespace corvane {
namespace {

// Whether work reported in `reported` may touch the target's workspace: always when the place is
// unknown or not an absolute path, otherwise when the two overlap.
bool mayShareWorkspace(const std::optional<std::string>& reported, const WorkTarget& target,
                       const PathCanonicaliser& canonical) {
    if (!reported || !reported->starts_with('/'))
        return true;
    return WorkspaceOwnership::overlaps(*reported, target.workspace, canonical);
}

} // namespace

bool canDispatch(const DispatchActivity& activity, const Uuid& taskID,
                 const ContinuationConfiguration& configuration) {
    if (activity.policyUpdates != 0 || !activity.reportingAvailable)
        return false;
    const WorkQueueConfiguration& queue = activity.queue.configuration;
    // Membership in automaticTasks lifts just this gate: the configuration's own paused and
    // stopped flags below still hold such a task back.
    if ((!queue.enabled || queue.paused) && !activity.automaticTasks.contains(taskID))
        return false;
    if (configuration.paused || configuration.stopped)
        return false;
    const auto& items = activity.queue.items;
    const auto task = std::ranges::find_if(items, [&](const WorkItem& item) {
        return item.id == taskID && (item.state == WorkState::queued || item.state == WorkState::waiting);
    });
    if (task == items.end())
        return false;
    return std::ranges::none_of(items, [&](const WorkItem& other) {
        return other.id != taskID && other.thread == task->thread && isActive(other.state);
    });
}

std::optional<std::string_view> exclusivityIssue(const DispatchActivity& activity, const WorkTarget& target,
                                                 const Uuid& taskID, bool needsDesktop,
                                                 const PathCanonicaliser& canonical) {
    for (const CodexThreadState& chat : activity.externalChats) {
        // The receiving chat's own activity does not count as a conflict here, so a caller has to
        // judge its idleness separately.
        if (chat.id == target.thread || !chat.mayHaveActiveWork())
            continue;
        if (mayShareWorkspace(chat.workspace, target, canonical))
            return dispatchEligibility::outsideChatBusy;
    }
    for (const ContinuationAction& send : activity.possibleContinuations) {
        if (send.thread == target.thread)
            continue;
        if (mayShareWorkspace(send.workspace, target, canonical))
            return dispatchEligibility::unconfirmedSend;
    }
    for (const WorkItem& other : activity.queue.items) {
        if (other.id == taskID || !isActive(other.state))
            continue;
        // Both tasks must need the desktop to collide on it. Two such tasks block each other even
        // in unrelated workspaces, while a desktop task and another without that need can run side
        // by side in different ones.
        if (needsDesktop && other.requiresGUI)
            return dispatchEligibility::taskBusy;
        const auto enrolled = std::ranges::find_if(
            activity.queue.targets, [&](const WorkTarget& each) { return each.thread == other.thread; });
        if (enrolled != activity.queue.targets.end() &&
            WorkspaceOwnership::overlaps(enrolled->workspace, target.workspace, canonical))
            return dispatchEligibility::taskBusy;
    }
    return std::nullopt;
}

bool isExclusive(const DispatchActivity& activity, const WorkTarget& target, const Uuid& taskID,
                 bool needsDesktop, const PathCanonicaliser& canonical) {
    return !exclusivityIssue(activity, target, taskID, needsDesktop, canonical);
}

} // namespace corvane
