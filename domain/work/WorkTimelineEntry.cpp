/*
 * Builds one timeline row from a run, taking most of it from the run's delivery.
 */
#include "domain/work/WorkTimelineEntry.hpp"

#include "domain/text/Graphemes.hpp"
#include "domain/work/WorkRun.hpp"

namespace corvane {

WorkTimelineEntry WorkTimelineEntry::of(const Uuid& taskID, const WorkRun& run) {
    const ContinuationAction& delivery = run.delivery;
    // The report wins whenever there is one, even if its completed text is empty; the delivery's
    // reason stands in only without a report.
    const std::string& summary = run.report ? run.report->checkpoint.completed : delivery.reason;
    return WorkTimelineEntry{
        .id = run.id,
        .taskID = taskID,
        .accountID = run.accountContextID,
        .thread = delivery.thread.key(),
        .date = delivery.submittedAt.value_or(delivery.date),
        .started = delivery.observedTurn.has_value(),
        .finishedAt = run.finishedAt,
        .summary = text::graphemePrefix(summary, summaryLength),
    };
}

} // namespace corvane
