/*
 * Decides whether a test that has closed or run out may open again, and builds the bounds of its
 * next phase. `reopened` checks nothing itself, so it relies on `admits` having accepted the same
 * review first. Both work on the values passed in, take the time as an argument and leave the
 * queue and the task unchanged.
 */
#include "domain/work/BoundedTestReview.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {
namespace {

constexpr std::string_view expiredPhase = "Bounded test expired";
constexpr std::size_t keptReviews = 10;
constexpr double longestTest = 3600;

bool isEnrolled(const WorkQueueSnapshot& queue, const WorkTarget& target) {
    return std::ranges::find(queue.targets, target) != queue.targets.end();
}

} // namespace

bool BoundedTestReview::admits(const WorkQueueSnapshot& queue, const WorkItem& task, Date now) const {
    if (task.cancelRequested || (task.state != WorkState::queued && task.state != WorkState::waiting))
        return false;
    // A reopening replaces the bounds id, so a review written against an earlier phase no longer
    // matches here.
    if (!task.dispatchBounds || task.dispatchBounds->id != boundsID)
        return false;
    const WorkDispatchBounds& bounds = *task.dispatchBounds;
    // A phase closed early may be reviewed before its deadline; an unclosed one must have reached
    // it, and a deadline equal to `now` counts as reached.
    if (!bounds.closedReason && bounds.expiresAt > now)
        return false;
    // Two approved dispatches less one run leaves exactly one send.
    if (bounds.targets.size() != 2 || bounds.approvedDispatches != 2 || task.runs.size() != 1)
        return false;
    if (!std::ranges::all_of(bounds.targets,
                             [&](const WorkTarget& target) { return isEnrolled(queue, target); }))
        return false;
    const WorkRun& run = task.runs.back();
    if (run.id != completedRunID || !run.finishedAt)
        return false;
    // The first run must have gone to the first target, and the task must still be on that thread.
    if (run.delivery.state != ContinuationState::resumed || !run.delivery.observedTurn ||
        run.delivery.thread != bounds.targets.front().thread || run.delivery.thread != task.thread)
        return false;
    // A checkpoint that changed after the run reported it no longer matches and blocks the review.
    if (!run.report || run.report->final || !task.checkpoint || *task.checkpoint != run.report->checkpoint ||
        task.checkpoint->completed.empty())
        return false;
    const std::vector<WorkDispatchReview> history =
        bounds.reviewHistory.value_or(std::vector<WorkDispatchReview>{});
    // The current id needs its own test because it joins the history only in `reopened`.
    if (reviewID == bounds.id || history.size() >= keptReviews ||
        std::ranges::find(history, reviewID, &WorkDispatchReview::id) != history.end())
        return false;
    // NaN and infinite deadlines are refused; with `now` at 1000 s, a deadline of 4600 passes and
    // 4601 does not.
    const double deadline = expiresAt.secondsSinceReferenceDate;
    return std::isfinite(deadline) && expiresAt > now && expiresAt <= now.advanced(longestTest);
}

WorkDispatchBounds BoundedTestReview::reopened(const WorkDispatchBounds& bounds, Date reviewedAt) const {
    WorkDispatchBounds next = bounds;
    std::vector<WorkDispatchReview> history =
        bounds.reviewHistory.value_or(std::vector<WorkDispatchReview>{});
    // Read from `bounds`, so the archived phase keeps its old id and deadline while `next` takes
    // new ones.
    history.push_back(
        WorkDispatchReview{.id = bounds.id,
                           .expiresAt = bounds.expiresAt,
                           .closedReason = bounds.closedReason.value_or(std::string(expiredPhase)),
                           .reviewedAt = reviewedAt,
                           .completedRunID = completedRunID});
    next.reviewHistory = std::move(history);
    next.id = reviewID;
    next.expiresAt = expiresAt;
    // A reason left in place would make `admits` treat the new phase as closed before its
    // deadline.
    next.closedReason.reset();
    return next;
}

} // namespace corvane
