// The user's review that reopens a closed two-target bounded desktop test for its remaining send.

#include "engine/work/BoundedTestReviewer.hpp"

#include "domain/core/Refusal.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "engine/work/DispatchRules.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace corvane {
namespace {

constexpr std::string_view reviewRefused =
    "Review the closed test's exact stopped source, unchanged destination and one remaining intent";
constexpr std::string_view destinationUnavailable = "The reviewed destination account is unavailable";
constexpr std::string_view sourceNoLongerStopped =
    "The original source stop is no longer verified; retain its ownership";
constexpr std::string_view changedDuringReview = "Test changed during review; recheck before approving";
constexpr std::string_view reviewedReason =
    "Remaining desktop test step reviewed; one original intent remains";
constexpr std::string_view expiredPhase = "Bounded test expired";
constexpr std::size_t keptReviews = 10;
constexpr double longestTest = 3600;

bool isEnrolled(const WorkQueueSnapshot& queue, const WorkTarget& target) {
    return std::ranges::find(queue.targets, target) != queue.targets.end();
}

// Whether the task's test may be reviewed now: a queued or waiting, uncancelled task whose closed
// or expired two-target test has sent its first step, to enrolled targets that did not change,
// whose first run finished as a confirmed, stopped progress checkpoint, and whose review is new
// and opens a new phase of at most an hour.
bool admitsReview(const WorkQueueSnapshot& queue, const WorkItem& task, const BoundedTestReview& review,
                  Date now) {
    if (task.cancelRequested || (task.state != WorkState::queued && task.state != WorkState::waiting))
        return false;
    if (!task.dispatchBounds || task.dispatchBounds->id != review.boundsID)
        return false;
    const WorkDispatchBounds& bounds = *task.dispatchBounds;
    if (!bounds.closedReason && bounds.expiresAt > now)
        return false;
    if (bounds.targets.size() != 2 || bounds.approvedDispatches != 2 || task.runs.size() != 1)
        return false;
    if (!std::ranges::all_of(bounds.targets,
                             [&](const WorkTarget& target) { return isEnrolled(queue, target); }))
        return false;
    const WorkRun& run = task.runs.back();
    if (run.id != review.completedRunID || !run.finishedAt)
        return false;
    if (run.delivery.state != ContinuationState::resumed || !run.delivery.observedTurn ||
        run.delivery.thread != bounds.targets.front().thread || run.delivery.thread != task.thread)
        return false;
    if (!run.report || run.report->final || !task.checkpoint || *task.checkpoint != run.report->checkpoint ||
        task.checkpoint->completed.empty())
        return false;
    const std::vector<WorkDispatchReview> history =
        bounds.reviewHistory.value_or(std::vector<WorkDispatchReview>{});
    if (review.reviewID == bounds.id || history.size() >= keptReviews ||
        std::ranges::find(history, review.reviewID, &WorkDispatchReview::id) != history.end())
        return false;
    const double deadline = review.expiresAt.secondsSinceReferenceDate;
    return std::isfinite(deadline) && review.expiresAt > now && review.expiresAt <= now.advanced(longestTest);
}

} // namespace

asio::awaitable<void> BoundedTestReviewer::review(BoundedTestReview review,
                                                  ContinuationConfiguration configuration) {
    const std::int64_t generation = state_.store.generation();
    const Date now = with_.now();
    const WorkItem* stored = state_.store.item(review.taskID);
    if (!state_.interactive || configuration.stopped || configuration.paused || !stored ||
        !admitsReview(state_.store.value(), *stored, review, now))
        throw Refusal::invalid(std::string(reviewRefused));
    const WorkItem task = *stored;
    const WorkDispatchBounds& bounds = *task.dispatchBounds;
    const WorkTarget& source = bounds.targets.front();
    const WorkTarget& destination = bounds.targets.back();
    const WorkRun& run = task.runs.back();

    if (!with_.routing || !destination.accountContextID)
        throw Refusal::unavailable(std::string(destinationUnavailable));
    co_await with_.routing->validateDataAccess(task, *destination.accountContextID);

    const CodexWorkState observed = co_await with_.chats.observe(task.thread, configuration);
    if (observed.phase != CodexWorkState::Phase::completed ||
        observed.thread.latestTurn != run.delivery.observedTurn ||
        !dispatchRules::reportsWorkspace(observed.workspace, source.workspace))
        throw Refusal::unavailable(std::string(sourceNoLongerStopped));
    if (!co_await with_.sourceStop.stopped(source, run.delivery.observedTurn, configuration))
        throw Refusal::unavailable(std::string(sourceNoLongerStopped));

    const WorkItem* current = state_.store.item(review.taskID);
    if (state_.store.generation() != generation || !state_.interactive || !current || *current != task)
        throw Refusal::unavailable(std::string(changedDuringReview));

    WorkDispatchBounds reopened = bounds;
    std::vector<WorkDispatchReview> history =
        bounds.reviewHistory.value_or(std::vector<WorkDispatchReview>{});
    history.push_back(
        WorkDispatchReview{.id = bounds.id,
                           .expiresAt = bounds.expiresAt,
                           .closedReason = bounds.closedReason.value_or(std::string(expiredPhase)),
                           .reviewedAt = with_.now(),
                           .completedRunID = run.id});
    reopened.reviewHistory = std::move(history);
    reopened.id = review.reviewID;
    reopened.expiresAt = review.expiresAt;
    reopened.closedReason.reset();
    state_.store.update(review.taskID, [&](WorkItem& item) {
        item.dispatchBounds = reopened;
        item.state = WorkState::queued;
        item.reason = std::string(reviewedReason);
    });
}

} // namespace corvane
