#pragma once

#include "domain/work/WorkItem.hpp"
#include "domain/work/WorkReport.hpp"
#include "domain/work/WorkRun.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// When an agent's final report proves its task done. Pure rules over values; any executor.
namespace reportValidation {

inline constexpr std::string_view unfinishedResult =
    "Final result has blockers, unfinished work or missing acceptance/revision evidence";
inline constexpr std::string_view failingCheckPrefix = "Missing or failing validation: ";
inline constexpr std::string_view staleProgressHold = "Terminal result needs review: Stale progress report";
inline constexpr std::string_view contradictionReason =
    "Contradictory final reports; review validation evidence";

} // namespace reportValidation

// Nothing when the report validates the task; otherwise the one reason the task is held with:
// the unfinished-result text when the checkpoint has blockers or remaining work, lacks completed
// work or a workspace revision, when the accepted criteria are not exactly the task's (as a set
// of exact texts), or when a check is answered twice; else "Missing or failing validation: " and
// the name of the first of the task's checks, in its order, without a passed result with
// non-blank evidence (and, for a command check, exit code 0). The report's final flag, sequence
// and identity are the caller's to judge.
std::optional<std::string> validationIssue(const WorkItem& item, const WorkReport& report);

// Whether a task held for a stale progress report already has a valid final result on its last
// run: under review for exactly that reason, not being cancelled, its last run confirmed, with a
// recorded final report that is the run's last and validates the task.
bool staleHoldHasValidResult(const WorkItem& item);

// Whether an incoming final report contradicts the final report recorded on the run: both final,
// not stale (its sequence not below the run's last), and different once both carry the run's
// account context and id as their account context and assignment.
bool contradictsRecordedReport(const WorkRun& run, const WorkReport& incoming);

// The report as recorded on the run: with the run's account context and the run's id as its
// assignment, whatever the agent sent for those two.
WorkReport normalisedForRun(WorkReport report, const WorkRun& run);

} // namespace corvane
