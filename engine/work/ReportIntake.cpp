// The command by which agents hand in progress and final reports on their run.

#include "engine/work/ReportIntake.hpp"

#include "domain/core/Refusal.hpp"
#include "domain/json/Codec.hpp"
#include "domain/work/ReportValidation.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane {
namespace {

constexpr std::string_view reportMismatch = "Report does not match the active task, run and chat";
constexpr std::string_view reportInactive = "Report does not match an active run or validation-only hold";
constexpr std::string_view staleReport = "Stale progress report";
constexpr std::string_view finalRecorded = "Result recorded; waiting for the matching turn to finish";
constexpr std::string_view checkpointRecorded = "Checkpoint recorded";
constexpr std::size_t largestReportBytes = 16384;

[[noreturn]] void refuseReport(std::string_view text) {
    throw Refusal::invalid(std::string(text));
}

// Whether the report names the task's last run in its chat, under the run's own account and
// assignment when it names them, while the run's send still stands.
bool matchesLastRun(const WorkItem& task, const WorkReport& report) {
    if (task.runs.empty())
        return false;
    const WorkRun& run = task.runs.back();
    if (run.id != report.runID || task.thread != report.thread)
        return false;
    if (report.accountContextID && report.accountContextID != run.accountContextID)
        return false;
    if (report.assignmentID && *report.assignmentID != run.id)
        return false;
    return run.delivery.state != ContinuationState::cancelled &&
           run.delivery.state != ContinuationState::uncertain;
}

// Whether the task is held only because its recorded final report failed validation, so that a
// corrected final report may release it.
bool isValidationOnlyHold(const WorkItem& task, const WorkReport& incoming) {
    const WorkRun& run = task.runs.back();
    if (task.cancelRequested || run.delivery.state != ContinuationState::resumed || !incoming.final ||
        !run.delivery.observedTurn || !run.report || !run.report->final)
        return false;
    const std::optional<std::string> issue = validationIssue(task, *run.report);
    return issue && *issue == task.reason;
}

// Whether a queued or waiting task's last run was delivered and taken up by a turn, so that its
// agent may still report on it.
bool takenUpWhileStopped(const WorkItem& task) {
    const WorkRun& run = task.runs.back();
    return run.delivery.state == ContinuationState::resumed && !task.cancelRequested &&
           run.delivery.observedTurn.has_value();
}

} // namespace

namespace reportIntake {

void record(WorkQueueStore& store, const WorkReport& incoming) {
    if (json::encodeText(incoming).size() > largestReportBytes)
        refuseReport(reportMismatch);
    const WorkItem* task = store.item(incoming.taskID);
    if (!task || !matchesLastRun(*task, incoming))
        refuseReport(reportMismatch);
    const WorkRun& run = task->runs.back();
    const WorkReport report = normalisedForRun(incoming, run);
    if (report.sequence == run.lastSequence && run.report && normalisedForRun(*run.report, run) == report)
        return;

    const auto record = [&] {
        store.update(task->id, [&](WorkItem& stored) {
            WorkRun& last = stored.runs.back();
            last.report = report;
            last.lastSequence = report.sequence;
            stored.checkpoint = report.checkpoint;
            stored.state = report.final ? WorkState::validating : WorkState::running;
            stored.reason = std::string(report.final ? finalRecorded : checkpointRecorded);
        });
    };
    switch (task->state) {
    case WorkState::needsReview:
        if (!isValidationOnlyHold(*task, report))
            refuseReport(reportInactive);
        if (report.sequence <= run.lastSequence)
            refuseReport(staleReport);
        if (const std::optional<std::string> issue = validationIssue(*task, report))
            refuseReport(*issue);
        record();
        return;
    case WorkState::queued:
    case WorkState::waiting:
        if (!takenUpWhileStopped(*task))
            refuseReport(reportInactive);
        break;
    case WorkState::running:
    case WorkState::validating:
        break;
    case WorkState::completed:
    case WorkState::cancelled:
        refuseReport(reportInactive);
    }
    if (contradictsRecordedReport(run, report)) {
        store.update(task->id, [&](WorkItem& stored) {
            stored.runs.back().conflictingReport = report;
            stored.state = WorkState::needsReview;
            stored.reason = std::string(reportValidation::contradictionReason);
        });
        return;
    }
    if (report.sequence <= run.lastSequence)
        refuseReport(staleReport);
    record();
}

} // namespace reportIntake
} // namespace corvane
