// What a completed turn means for its task: done when the run records a final report that
// validates and the final response carries the run's receipt; otherwise one scoped follow-up, or
// the owner's review when nothing adds up or a follow-up again made no progress.

#include "engine/work/TerminalTurnAcceptance.hpp"

#include "domain/routing/RoutingMetricEvent.hpp"
#include "domain/work/CheckpointProgress.hpp"
#include "domain/work/NativeCLIStream.hpp"
#include "domain/work/ReportValidation.hpp"
#include "domain/work/WorkQueueCommand.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "engine/work/WorkQueueCommands.hpp"

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace corvane {
namespace {

constexpr std::string_view terminalResultPrefix = "Terminal result needs review: ";
constexpr std::string_view assignmentChanged = "Terminal report assignment changed";
constexpr std::string_view staleHoldReleased =
    "Reconciling the newer accepted report against the matching terminal turn";
constexpr std::string_view receiptMissing = "Final response lacks the assigned run receipt";
constexpr std::string_view turnAccepted = "Matching turn finished and all declared evidence passed";
constexpr std::string_view repeatedWithoutProgress =
    "Repeated completion without progress or a final validated result";
constexpr std::string_view followUpEligible =
    "Turn stopped before task acceptance; one scoped follow-up is eligible";

// Whether a result block read from the final response belongs to this task's assignment on the
// run: its task, a real sequence, and the run's account context and id where it names them.
bool belongsToAssignment(const WorkReport& report, const WorkItem& task, const WorkRun& run) {
    return report.taskID == task.id && report.sequence > 0 &&
           (!report.accountContextID || report.accountContextID == run.accountContextID) &&
           (!report.assignmentID || *report.assignmentID == run.id);
}

// The receipt an accepted final response carries: the run's id in upper case.
std::string runReceipt(const Uuid& runID) {
    return "[CORVANE-RUN:" + runID.text() + "]";
}

// The checkpoint a turn's progress is measured against: the one its run was dispatched with, else
// the one reported on the run before it.
std::optional<WorkCheckpoint> progressBaseline(const WorkItem& task) {
    const WorkRun& last = task.runs.back();
    if (last.priorCheckpoint)
        return last.priorCheckpoint;
    if (task.runs.size() >= 2) {
        const WorkRun& previous = task.runs[task.runs.size() - 2];
        if (previous.report)
            return previous.report->checkpoint;
    }
    return std::nullopt;
}

} // namespace

asio::awaitable<void> TerminalTurnAcceptance::accept(const WorkItem& task, const WorkRun& run,
                                                     const CodexWorkState& work,
                                                     const ContinuationConfiguration& configuration) {
    const auto hold = [&](const std::string& reason) {
        if (state_.store.workingOn(task.id, run.id,
                                   {WorkState::running, WorkState::validating, WorkState::needsReview}))
            state_.store.markNeedsReview(task.id, reason);
    };

    bool older = false;
    if (work.finalResponse) {
        std::optional<WorkReport> block;
        try {
            block = NativeCLIStream::reportEnvelope(*work.finalResponse, run.id, task.thread);
        } catch (const std::exception& error) {
            hold(std::string(terminalResultPrefix) + error.what());
            co_return;
        }
        if (block && !belongsToAssignment(*block, task, run)) {
            hold(std::string(terminalResultPrefix) + std::string(assignmentChanged));
            co_return;
        }
        if (block) {
            const WorkItem* stored = state_.store.item(task.id);
            const WorkRun* last = stored && !stored->runs.empty() ? &stored->runs.back() : nullptr;
            if (!last || !last->report || block->sequence >= last->lastSequence) {
                // The engine's own report command, on this strand: recorded like any other report.
                std::optional<std::string> refusal;
                WorkQueueCommand submission = workQueueCommand::Report{*block};
                try {
                    WorkQueueCommands commands(state_, with_);
                    co_await commands.run(std::move(submission), configuration);
                } catch (const std::exception& error) {
                    refusal = error.what();
                }
                if (refusal) {
                    hold(std::string(terminalResultPrefix) + *refusal);
                    co_return;
                }
            } else {
                older = true;
            }
        }
    }

    if (older) {
        const WorkItem* stored = state_.store.workingOn(task.id, run.id, {WorkState::needsReview});
        if (stored && staleHoldHasValidResult(*stored)) {
            state_.store.update(task.id, [](WorkItem& item) {
                item.state = WorkState::validating;
                item.reason = std::string(staleHoldReleased);
            });
        }
    }

    // A task that is gone, moved to another run, being cancelled or held meanwhile is left alone.
    const WorkItem* stored =
        state_.store.workingOn(task.id, run.id, {WorkState::running, WorkState::validating});
    if (!stored)
        co_return;
    const WorkRun& last = stored->runs.back();
    const std::optional<WorkReport>& recorded = last.report;
    if (recorded && recorded->final) {
        if (const std::optional<std::string> issue = validationIssue(*stored, *recorded)) {
            hold(*issue);
            co_return;
        }
        if (!work.finalResponse || work.finalResponse->find(runReceipt(run.id)) == std::string::npos) {
            hold(std::string(receiptMissing));
            co_return;
        }
        state_.store.update(task.id, [&](WorkItem& item) {
            item.state = WorkState::completed;
            item.runs.back().finishedAt = with_.now();
            item.reason = std::string(turnAccepted);
        });
        if (with_.routing)
            co_await with_.routing->record(RoutingMetricEvent::Kind::validated, task.id);
        co_return;
    }

    const std::optional<WorkCheckpoint> current =
        recorded ? std::optional<WorkCheckpoint>(recorded->checkpoint) : std::nullopt;
    const bool advanced = checkpointAdvanced(current, progressBaseline(*stored));
    if (!advanced && stored->noProgressFollowups > 0) {
        hold(std::string(repeatedWithoutProgress));
        co_return;
    }
    state_.store.update(task.id, [&](WorkItem& item) {
        item.state = WorkState::queued;
        item.runs.back().finishedAt = with_.now();
        item.reason = std::string(followUpEligible);
        item.noProgressFollowups = advanced ? 0 : item.noProgressFollowups + 1;
    });
}

} // namespace corvane
