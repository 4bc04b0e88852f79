// The user's review that reopens a closed two-target bounded desktop test for its remaining send.

#include "engine/work/BoundedTestReviewer.hpp"

#include "domain/core/Refusal.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "engine/work/DispatchRules.hpp"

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

} // namespace

asio::awaitable<void> BoundedTestReviewer::review(BoundedTestReview review,
                                                  ContinuationConfiguration configuration) {
    const std::int64_t generation = state_.store.generation();
    const Date now = with_.now();
    const WorkItem* stored = state_.store.item(review.taskID);
    // The code below dereferences the bounds and takes the last run without tests of its own, so
    // it relies on `admits` accepting no task that lacks them.
    if (!state_.interactive || configuration.stopped || configuration.paused || !stored ||
        !review.admits(state_.store.value(), *stored, now))
        throw Refusal::invalid(std::string(reviewRefused));
    // A copy that outlives the waits below. The bounds, targets and run are references into it,
    // and it later serves as the baseline for detecting changes.
    const WorkItem task = *stored;
    const WorkDispatchBounds& bounds = *task.dispatchBounds;
    const WorkTarget& source = bounds.targets.front();
    const WorkTarget& destination = bounds.targets.back();
    const WorkRun& run = task.runs.back();

    if (!with_.routing || !destination.accountContextID)
        throw Refusal::unavailable(std::string(destinationUnavailable));
    co_await with_.routing->validateDataAccess(task, *destination.accountContextID);

    const CodexWorkState observed = co_await with_.chats.observe(task.thread, configuration);
    // The chat must have completed on the very turn the run recorded, in the source's workspace.
    // If the run recorded turn 5 and the chat has since had turn 6, the review is refused.
    if (observed.phase != CodexWorkState::Phase::completed ||
        observed.thread.latestTurn != run.delivery.observedTurn ||
        !dispatchRules::reportsWorkspace(observed.workspace, source.workspace))
        throw Refusal::unavailable(std::string(sourceNoLongerStopped));
    // A separate confirmation of the same turn; a completed observation alone does not reopen the
    // test.
    if (!co_await with_.sourceStop.stopped(source, run.delivery.observedTurn, configuration))
        throw Refusal::unavailable(std::string(sourceNoLongerStopped));

    const WorkItem* current = state_.store.item(review.taskID);
    // The checks above describe the task as read at the start, so both the generation and the
    // whole task must be unchanged. No wait follows, so what was compared is what gets updated.
    if (state_.store.generation() != generation || !state_.interactive || !current || *current != task)
        throw Refusal::unavailable(std::string(changedDuringReview));

    // Reads the clock again, as the waits may have taken a while since `now`.
    const WorkDispatchBounds reopened = review.reopened(bounds, with_.now());
    state_.store.update(review.taskID, [&](WorkItem& item) {
        item.dispatchBounds = reopened;
        item.state = WorkState::queued;
        item.reason = std::string(reviewedReason);
    });
}

} // namespace corvane
