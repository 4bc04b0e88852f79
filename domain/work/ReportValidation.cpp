/*
 * Judges whether a report proves a task done and whether two final reports disagree.
 * validationIssue tests the report as a whole, then the task's checks in order, and stops at the
 * first failure; staleHoldHasValidResult applies it again to the last run's report.
 * contradictsRecordedReport sends both reports through normalisedForRun first, so the two fields
 * taken from the run cannot make them differ.
 */
#include "domain/work/ReportValidation.hpp"

#include "domain/text/BlankText.hpp"

#include <algorithm>
#include <set>
#include <unordered_set>

namespace corvane {
namespace {

bool checkpointIsFinished(const WorkCheckpoint& checkpoint) {
    return text::isBlank(checkpoint.blockers) && text::isBlank(checkpoint.remaining) &&
           !text::isBlank(checkpoint.completed) && !text::isBlank(checkpoint.workspaceRevision);
}

// Looks only for repeated check ids; a check left unanswered is caught later by passes.
bool answersEachCheckOnce(const std::vector<WorkCheckResult>& results) {
    std::unordered_set<Uuid> seen;
    return std::ranges::all_of(
        results, [&](const WorkCheckResult& result) { return seen.insert(result.checkID).second; });
}

bool passes(const WorkCheck& check, const std::vector<WorkCheckResult>& results) {
    const auto result =
        std::ranges::find_if(results, [&](const WorkCheckResult& each) { return each.checkID == check.id; });
    if (result == results.end() || !result->passed || text::isBlank(result->evidence))
        return false;
    // An absent exit code does not equal 0, so a command check without one fails. Other kinds
    // ignore the exit code.
    return check.kind != WorkCheck::Kind::command || result->exitCode == 0;
}

} // namespace

std::optional<std::string> validationIssue(const WorkItem& item, const WorkReport& report) {
    // As sets, order and repeats do not matter: a, b, a equals b, a. One missing or extra text
    // does.
    const std::set<std::string> accepted(report.acceptedCriteria.begin(), report.acceptedCriteria.end());
    const std::set<std::string> required(item.acceptanceCriteria.begin(), item.acceptanceCriteria.end());
    if (!checkpointIsFinished(report.checkpoint) || accepted != required ||
        !answersEachCheckOnce(report.checks))
        return std::string(reportValidation::unfinishedResult);
    for (const WorkCheck& check : item.checks) {
        if (!passes(check, report.checks))
            return std::string(reportValidation::failingCheckPrefix) + check.name;
    }
    return std::nullopt;
}

bool staleHoldHasValidResult(const WorkItem& item) {
    if (item.state != WorkState::needsReview || item.cancelRequested ||
        item.reason != reportValidation::staleProgressHold || item.runs.empty())
        return false;
    const WorkRun& last = item.runs.back();
    // The report must carry the run's last sequence: a final report numbered 4 on a run whose last
    // sequence is 5 does not count.
    return last.delivery.state == ContinuationState::resumed && last.report && last.report->final &&
           last.lastSequence == last.report->sequence && !validationIssue(item, *last.report);
}

WorkReport normalisedForRun(WorkReport report, const WorkRun& run) {
    report.accountContextID = run.accountContextID;
    report.assignmentID = run.id;
    return report;
}

bool contradictsRecordedReport(const WorkRun& run, const WorkReport& incoming) {
    // An equal sequence is still compared: with 7 as the last, an incoming 7 can contradict, a 6
    // cannot.
    if (!run.report || !run.report->final || !incoming.final || incoming.sequence < run.lastSequence)
        return false;
    return normalisedForRun(*run.report, run) != normalisedForRun(incoming, run);
}

} // namespace corvane
