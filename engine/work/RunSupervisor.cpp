// Supervision of a dispatched task: the chat must show exactly one turn that took up the
// assignment, and what that turn did decides what happens to the task. Nothing is ever sent from
// here, and a run whose turn cannot be identified waits for the owner.

#include "engine/work/RunSupervisor.hpp"

#include "domain/routing/HandoffPhase.hpp"
#include "domain/work/CodexDelivery.hpp"
#include "domain/work/ReportValidation.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "engine/work/TerminalTurnAcceptance.hpp"

#include <algorithm>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {
namespace {

constexpr std::string_view reconcilingPrefix = "Reconciling active run: ";
constexpr std::string_view waitingForTurn = "Waiting for the assigned turn to finish";
constexpr std::string_view desktopUnavailableWhileRunning =
    "Desktop unavailable; retaining ownership until the active run is reconciled";
constexpr std::string_view severalTurns = "Several matching turns exist";
constexpr std::string_view noTurnConfirmed = "No matching desktop turn confirmed within 60 seconds";
constexpr std::string_view turnReplaced = "Another turn replaced the assigned desktop run";
constexpr std::string_view turnStarted = "Matching turn started; task completion is not yet established";
constexpr std::string_view turnFailed = "Assigned turn failed or was interrupted; review before continuing";
constexpr std::string_view usageLimitSuffix = " hit its usage limit; checkpoint retained";

// How long a submitted assignment may go without a turn that took it up.
constexpr double turnConfirmationSeconds = 60.0;
// How long after a usage limit's announced reset the task is offered again.
constexpr double resetMarginSeconds = 30.0;

// A report can exist without being final, so both are tested; the result decides whether a
// confirmed run resumes as running or goes straight to validating.
bool hasFinalReport(const WorkRun& run) {
    return run.report && run.report->final;
}

} // namespace

// Works from two views of the task: `run` is a copy taken before the first await and supplies the
// delivery facts, while the store is asked again before each change. Identity is settled first
// (one receipt, and its turn still the latest), then the take-up is recorded, and only then does
// the phase of the turn count.
asio::awaitable<void> RunSupervisor::supervise(WorkItem task, ContinuationConfiguration configuration) {
    if (task.runs.empty())
        co_return;
    const WorkRun run = task.runs.back();
    CodexWorkState work;
    try {
        work = co_await with_.chats.observe(task.thread, configuration);
    } catch (const std::exception& error) {
        // A failed observation proves nothing about the run, so only the queue's status line
        // changes; task and run stay as they were.
        state_.store.setStatus(std::string(reconcilingPrefix) + error.what());
        co_return;
    }

    // Looked up after the await, because the task may have been removed or given a newer run
    // meanwhile. What was observed says nothing about a different run.
    const WorkItem* stored = state_.store.item(task.id);
    if (!stored || stored->runs.empty() || stored->runs.back().id != run.id)
        co_return;
    // A task held for review goes on only if its delivery is uncertain and no cancellation is
    // requested, or if its stale hold has a valid result. Other holds stay with the owner.
    if (stored->state == WorkState::needsReview) {
        const bool uncertain = run.delivery.state == ContinuationState::uncertain && !stored->cancelRequested;
        if (!uncertain && !staleHoldHasValidResult(*stored))
            co_return;
    }

    // Only the stored task that still works on this run and is not being cancelled is changed.
    const auto markUncertain = [&](std::string_view detail) {
        if (state_.store.workingOn(task.id, run.id,
                                   {WorkState::running, WorkState::validating, WorkState::needsReview}))
            state_.store.markUncertain(task.id, std::string(detail));
    };
    const std::vector<CodexObservedMessage> receipts = CodexDelivery::receipts(run.delivery, work.thread);
    if (receipts.size() > 1) {
        markUncertain(severalTurns);
        co_return;
    }
    // No receipt yet is normal shortly after sending. At 59 seconds the run is left alone, at 60
    // it becomes uncertain; a run already uncertain is not marked again, and one without a
    // submission time never expires here.
    if (receipts.empty()) {
        const std::optional<Date>& submittedAt = run.delivery.submittedAt;
        if (submittedAt && with_.now().secondsSince(*submittedAt) >= turnConfirmationSeconds &&
            run.delivery.state != ContinuationState::uncertain)
            markUncertain(noTurnConfirmed);
        co_return;
    }
    const std::string& matchingTurn = receipts.front().turn;
    // The observed phase is used below as the outcome of the assignment, which holds only while
    // the matching turn is the latest one.
    if (work.thread.latestTurn != matchingTurn) {
        markUncertain(turnReplaced);
        co_return;
    }

    // Done once per run: when the delivery already reads resumed, state and reason are not
    // rewritten. An uncertain run whose turn shows up late leaves review through this block.
    if (run.delivery.state != ContinuationState::resumed) {
        if (!state_.store.workingOn(task.id, run.id,
                                    {WorkState::running, WorkState::validating, WorkState::needsReview}))
            co_return;
        state_.store.update(task.id, [&](WorkItem& item) {
            WorkRun& last = item.runs.back();
            last.delivery.state = ContinuationState::resumed;
            last.delivery.observedTurn = matchingTurn;
            item.state = hasFinalReport(last) ? WorkState::validating : WorkState::running;
            item.reason = std::string(turnStarted);
        });
    }
    // Kept outside the block above, so a run already marked resumed still reports its handoff as
    // started.
    if (run.handoffID && with_.routing)
        co_await with_.routing->handoff(*run.handoffID, HandoffPhase::started, run.id);

    using Phase = CodexWorkState::Phase;
    switch (work.phase) {
    case Phase::running:
    case Phase::unknown:
        state_.store.setStatus(std::string(
            task.requiresGUI && !state_.interactive ? desktopUnavailableWhileRunning : waitingForTurn));
        co_return;
    case Phase::failed:
    case Phase::interrupted:
    case Phase::idle:
        // Checked again because the handoff call may have waited. Review is not among the accepted
        // states here, so a task held meanwhile keeps its hold.
        if (!state_.store.workingOn(task.id, run.id, {WorkState::running, WorkState::validating}))
            co_return;
        // Only a failed turn with a `failureID` is treated as a usage limit and retried later;
        // idle, interrupted and other failed turns go to the owner.
        if (work.phase != Phase::failed || !work.thread.failureID) {
            state_.store.markNeedsReview(task.id, std::string(turnFailed));
            co_return;
        }
        state_.store.update(task.id, [&](WorkItem& item) {
            const Date now = with_.now();
            item.runs.back().finishedAt = now;
            item.state = WorkState::waiting;
            item.reason = std::string(item.provider() == AgentProvider::cursor ? "Cursor" : "Codex") +
                          std::string(usageLimitSuffix);
            // An announced reset at 15:00:00 gives a retry at 15:00:30. Without one, the delay
            // counts from now: `retryMinutes` of 10 gives 600 seconds.
            item.retryAt = work.thread.resetsAt
                               ? work.thread.resetsAt->advanced(resetMarginSeconds)
                               : now.advanced(static_cast<double>(configuration.retryMinutes) * 60.0);
        });
        co_return;
    case Phase::completed: {
        TerminalTurnAcceptance acceptance(state_, with_);
        co_await acceptance.accept(task, run, work, configuration);
        co_return;
    }
    }
}

} // namespace corvane
