/*
 * Rewrites the queue's records at three points of a send: before it, once it is accepted, and once
 * it is proven undelivered. recordSubmissionIntent appends a run, and the other two update the
 * last run in the list, so they must follow it for the same task before another run is added. The
 * functions change just the objects passed in; making that durable is up to the caller.
 */
#include "engine/work/DispatchRecords.hpp"

#include "domain/agent/AgentProvider.hpp"

#include <algorithm>

namespace corvane::dispatchRecords {
namespace {

constexpr double provenUnsentRetrySeconds = 60;
constexpr std::string_view provenUnsentPrefix = "Proven unsent: ";
constexpr std::string_view boundedSendFailed = "Bounded test send failed; review a new test";

} // namespace

void recordSubmissionIntent(WorkQueueSnapshot& queue, const WorkItem& task, const SubmissionIntent& intent) {
    if (const auto target = std::ranges::find(queue.targets, intent.thread, &WorkTarget::thread);
        target != queue.targets.end())
        target->accountContextID = intent.accountID;
    const auto stored = std::ranges::find(queue.items, task.id, &WorkItem::id);
    if (stored == queue.items.end())
        return;
    stored->thread = intent.thread;
    stored->identity = intent.identity;
    stored->product = intent.destination.product;
    if (intent.accountID) {
        // With accounts [A], an intent on B gives [A, B] and a second intent on A changes nothing.
        // This must precede the push_back of the run below, since afterwards runs is no longer
        // empty and a first run could not be recognised.
        if (stored->dataAccountIDs) {
            if (std::ranges::find(*stored->dataAccountIDs, *intent.accountID) ==
                stored->dataAccountIDs->end())
                stored->dataAccountIDs->push_back(*intent.accountID);
        } else if (stored->runs.empty()) {
            stored->dataAccountIDs = std::vector<Uuid>{*intent.accountID};
        }
    }
    stored->runs.push_back(WorkRun{.id = intent.runID,
                                   .delivery = intent.delivery,
                                   .lastSequence = 0,
                                   .report = std::nullopt,
                                   .accountContextID = intent.accountID,
                                   .targetIdentity = intent.identity,
                                   .handoffID = intent.handoffID,
                                   .finishedAt = std::nullopt,
                                   .priorCheckpoint = task.checkpoint,
                                   .conflictingReport = std::nullopt});
    stored->state = WorkState::running;
    stored->reason =
        "Submission intent saved; sending to " + std::string(label(intent.destination.provider()));
}

void recordAcceptance(WorkItem& task, const WorkTarget& destination) {
    if (!task.runs.empty())
        task.runs.back().delivery.state = ContinuationState::queued;
    // The delivery has already advanced above, so a task under review still shows that its send
    // was accepted. Otherwise the state stays as it is and just the reason changes.
    if (task.state == WorkState::needsReview)
        return;
    task.reason =
        "Accepted by " + std::string(label(destination.provider())) + "; waiting for the matching turn";
}

void recordProvenUnsent(WorkItem& task, std::string_view error, Date now) {
    const std::string reason = std::string(provenUnsentPrefix) + std::string(error);
    if (!task.runs.empty()) {
        // The run stays in the list, but without submittedAt its delivery no longer reads as sent.
        ContinuationAction& delivery = task.runs.back().delivery;
        delivery.state = ContinuationState::waiting;
        delivery.submittedAt.reset();
        delivery.reason = reason;
    }
    // A running task goes back to waiting, while one that needed review is cancelled rather than
    // offered again.
    task.state = task.state == WorkState::needsReview ? WorkState::cancelled : WorkState::waiting;
    task.reason = reason;
    if (task.dispatchBounds)
        task.dispatchBounds->closedReason = std::string(boundedSendFailed);
    // A failure recorded at 12:00:00 gives a retry time of 12:01:00.
    task.retryAt = now.advanced(provenUnsentRetrySeconds);
}

} // namespace corvane::dispatchRecords
